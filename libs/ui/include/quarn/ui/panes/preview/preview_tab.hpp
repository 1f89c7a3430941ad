#pragma once
// The Preview pane: the composed frame at the playhead, fitted, zoomed and panned,
// with the move and crop tools working on the selected clips.

#include <cstdint>

#include <imgui.h>

namespace quarn::ui {

class App;

void preview_tab_ui(App& app);
// `pane_min`..`pane_max`: the pane before the toolbar was laid out.
void preview_toolbar_ui(App& app, ImVec2 pane_min, ImVec2 pane_max, std::uint32_t width, std::uint32_t height);

}  // namespace quarn::ui
