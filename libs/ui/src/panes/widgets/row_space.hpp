#pragma once
// The measures the panes' rows split their width by, read the same way everywhere so
// that columns of neighbouring rows line up.

#include <cmath>

#include <imgui.h>

namespace quarn::ui {

// The height of a row's widgets, the reset button's included.
inline constexpr float kPaneRowHeight = 18.0f;

// The gap ImGui leaves between two items on one line.
inline float item_spacing() { return ImGui::GetStyle().ItemSpacing.x; }

// The width left on the current line, in whole pixels so that split columns do not blur.
inline float width_left() { return std::floor(ImGui::GetContentRegionAvail().x); }

}  // namespace quarn::ui
