#pragma once
// What both canvas tools read of the selection: the first selected clip of the
// active sequence, its outline at the playhead and whether it gets handles, and the
// sides a handle stands for.

#include <cstddef>

#include "quarn/core/document/clip.hpp"
#include "quarn/ui/panes/preview/canvas_model.hpp"

namespace quarn::ui::canvas {

struct Selected {
  const core::Clip* clip = nullptr;
  std::size_t count = 0;
  core::Time t;  // clip-local, zero when the playhead is outside the clip
  render::ClipOutline outline;
  render::FrameRect fitted;
  core::Rect crop;
  core::Transform transform;
  render::CanvasBox visible;  // the outline inside the image
  bool handles = false;
  bool rotated = false;
};

Selected find_selected(const CanvasInput& input, const Selection& selection);

bool is_left(render::CanvasHandle h);
bool is_right(render::CanvasHandle h);
bool is_top(render::CanvasHandle h);
bool is_bottom(render::CanvasHandle h);
bool is_corner(render::CanvasHandle h);

ImGuiMouseCursor handle_cursor(render::CanvasHandle h, bool grabbing);

// A click at `point` on `selection` (selects what it hits, clears on empty canvas
// unless additive); true when it hit a clip.
bool click_select(const CanvasInput& input, Selection& selection, render::Point2 point, bool additive, bool alt);

ImVec2 im(render::Point2 p);
// The rectangle whose centred stroke of `width` covers the edge of `r`, as the
// painter strokes inside its rectangle.
PaintRect stroke_around(ImVec2 min, ImVec2 max, float width);

}  // namespace quarn::ui::canvas
