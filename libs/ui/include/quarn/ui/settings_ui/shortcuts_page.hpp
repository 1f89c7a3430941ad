#pragma once
// The Settings window's Shortcuts section: the keyboard-map editor's page.

namespace quarn::ui {

struct Editor;

void shortcuts_page_ui(Editor& app);

}  // namespace quarn::ui
