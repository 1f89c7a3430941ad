/*
 * Reduces a selection to one clip measured at the playhead, and supplies the handle, cursor and
 * stroke helpers the canvas tools share. find_selected reads the scene afresh on each call and
 * keeps nothing, so a tool that changes its selection within a frame must call it again. The side
 * tests count a corner as both of its sides, which lets the drag arithmetic treat each axis
 * separately.
 */
#include "canvas_selected.hpp"

#include <algorithm>

namespace quarn::ui::canvas {

using render::CanvasHandle;

Selected find_selected(const CanvasInput& input, const Selection& selection) {
  Selected s;
  for (const core::Track& track : input.scene.sequence->tracks) {
    for (const core::Clip& clip : track.clips) {
      if (!selection.clip_ids.contains(clip.id)) continue;
      // The first clip in track order is the one measured, not the one selected first; the loop
      // runs on only to complete the count.
      if (s.clip == nullptr) s.clip = &clip;
      ++s.count;
    }
  }
  if (s.clip == nullptr) return s;
  const core::Clip& c = *s.clip;
  // The end is exclusive: for a clip from 2 to 5, a playhead at 3 gives 1, while one at 5 leaves t
  // at zero, so the crop and transform are read at the clip's start.
  if (c.timeline_start <= input.playhead && input.playhead < c.timeline_end()) s.t = input.playhead - c.timeline_start;
  const render::CanvasBox& image = input.image;
  s.outline = render::clip_outline(input.scene, c, image, s.t);
  s.fitted = render::clip_canvas_rect(input.scene, c);
  s.crop = c.crop.value_at(s.t);
  s.transform = c.transform.value_at(s.t);
  const auto clamp_x = [&](float x) { return std::clamp(x, image.left, image.right); };
  const auto clamp_y = [&](float y) { return std::clamp(y, image.top, image.bottom); };
  // An outline wholly outside the image collapses to zero width or height here, which also denies
  // it handles below.
  s.visible = {clamp_x(s.outline.tl[0]), clamp_y(s.outline.tl[1]), clamp_x(s.outline.br[0]), clamp_y(s.outline.br[1])};
  s.rotated = s.transform.rotation != 0.0f;
  // Both sides must exceed 32 points, so exactly 32 gets no handles. A rotated clip gets none
  // because the scaling arithmetic assumes upright sides.
  s.handles = s.visible.right - s.visible.left > 32.0f && s.visible.bottom - s.visible.top > 32.0f && !s.rotated;
  return s;
}

bool is_left(CanvasHandle h) {
  return h == CanvasHandle::LeftEdge || h == CanvasHandle::TopLeftCorner || h == CanvasHandle::BottomLeftCorner;
}
bool is_right(CanvasHandle h) {
  return h == CanvasHandle::RightEdge || h == CanvasHandle::TopRightCorner || h == CanvasHandle::BottomRightCorner;
}
bool is_top(CanvasHandle h) {
  return h == CanvasHandle::TopEdge || h == CanvasHandle::TopLeftCorner || h == CanvasHandle::TopRightCorner;
}
bool is_bottom(CanvasHandle h) {
  return h == CanvasHandle::BottomEdge || h == CanvasHandle::BottomLeftCorner || h == CanvasHandle::BottomRightCorner;
}
bool is_corner(CanvasHandle h) { return (is_left(h) || is_right(h)) && (is_top(h) || is_bottom(h)); }

// Grabbing matters only for the body; edges and corners show the same arrow whether hovered or
// dragged.
ImGuiMouseCursor handle_cursor(CanvasHandle h, bool grabbing) {
  switch (h) {
    case CanvasHandle::Body: return grabbing ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand;
    case CanvasHandle::LeftEdge:
    case CanvasHandle::RightEdge: return ImGuiMouseCursor_ResizeEW;
    case CanvasHandle::TopEdge:
    case CanvasHandle::BottomEdge: return ImGuiMouseCursor_ResizeNS;
    case CanvasHandle::TopLeftCorner:
    case CanvasHandle::BottomRightCorner: return ImGuiMouseCursor_ResizeNWSE;
    case CanvasHandle::TopRightCorner:
    case CanvasHandle::BottomLeftCorner: return ImGuiMouseCursor_ResizeNESW;
    case CanvasHandle::None: break;
  }
  return ImGuiMouseCursor_Arrow;
}

bool click_select(const CanvasInput& input, Selection& selection, render::Point2 point, bool additive, bool alt) {
  return render::hit_test_canvas(input.scene, selection.clip_ids, selection.active_track_id, point, input.image,
                                 input.playhead, additive, alt)
      .has_value();
}

ImVec2 im(render::Point2 p) { return ImVec2(p[0], p[1]); }

PaintRect stroke_around(ImVec2 min, ImVec2 max, float width) {
  // With width 2, a rectangle from 10 to 20 grows to 9 to 21, and the inside stroke then covers 9
  // to 11, centred on the edge at 10.
  const float h = width * 0.5f;
  return {ImVec2(min.x - h, min.y - h), ImVec2(max.x + h, max.y + h)};
}

}  // namespace quarn::ui::canvas
