#pragma once
// A border drawn the way the toolkit draws its own frames, through any painter.

#include "quarn/ui/paint/painter.hpp"

namespace quarn::ui {

// A stroke of `width` centred on the edge of `r`, half of it outside: the painter's
// inside stroke of `r` grown by half the width, its corners grown alike.
inline void stroke_on_edge(Painter& painter, PaintRect r, float radius, float width, ImU32 colour) {
  const float h = width * 0.5f;
  painter.stroke_rect({ImVec2(r.min.x - h, r.min.y - h), ImVec2(r.max.x + h, r.max.y + h)}, radius + h, width, colour);
}

}  // namespace quarn::ui
