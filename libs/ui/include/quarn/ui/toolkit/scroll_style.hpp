#pragma once
// The program's scroll bars: solid, 6 points wide, handles at least 12 long.

struct ImGuiStyle;

namespace quarn::ui {

// Dear ImGui keeps one style per context and has no floating bars, margins or
// per-state opacities, so only the width and the handle length carry over.
void install_scroll_style(ImGuiStyle& style);

}  // namespace quarn::ui
