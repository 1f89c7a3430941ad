#pragma once
// The Shortcuts page of the settings window: search, category toggles, the capture
// and error banners, every bound action as a row, and Reset to Defaults. The page
// draws and requests; the requests are carried out once the list is drawn, and the
// key press of a rebinding is taken by the frame loop (capture_rebinding).

namespace quarn::core {
struct EditorState;
struct Keymap;
}  // namespace quarn::core

namespace quarn::ui {

struct ViewState;

// The page takes the width it is given, down to this.
inline constexpr float kShortcutsPageMinWidth = 480.0f;
inline constexpr float kShortcutListMaxHeight = 420.0f;

void shortcuts_page_ui(core::EditorState& edit, ViewState& view, core::Keymap& keymap);

}  // namespace quarn::ui
