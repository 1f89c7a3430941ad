#pragma once
// The pointer's hit test against a painted rectangle, edges included, so that what the
// lanes paint and what the pointer picks agree on the last pixel.

#include <imgui.h>

#include "quarn/ui/paint/painter.hpp"

namespace quarn::ui {

[[nodiscard]] inline bool rect_contains(PaintRect r, ImVec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

}  // namespace quarn::ui
