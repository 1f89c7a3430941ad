// The move tool: the selected clips' outline with its size label, eight handles on a
// single clip; a click selects, a body drag moves the selection, a handle drag scales
// the clip about the opposite side (both axes alike unless the link is toggled by
// Shift), and a double click on a clip opens the crop tool.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "canvas_selected.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::ui {
namespace {

using canvas::Selected;
using render::CanvasHandle;
using render::Point2;

constexpr ImU32 kMoveColour = IM_COL32(100, 180, 255, 255);

void draw_move(Painter& painter, const CanvasInput& in, const Selected& s) {
  painter.push_clip({ImVec2(in.canvas.left, in.canvas.top), ImVec2(in.canvas.right, in.canvas.bottom)});
  // Rotated corners no longer form an upright rectangle, so they are joined as a polyline, with
  // the first point repeated as the fifth to close it.
  if (s.rotated) {
    std::array<ImVec2, 5> pts;
    for (std::size_t i = 0; i < 4; ++i) pts[i] = canvas::im(s.outline.corners[i]);
    pts[4] = pts[0];
    painter.polyline(pts, 1.5f, kMoveColour);
  } else {
    painter.stroke_rect(canvas::stroke_around(canvas::im(s.outline.tl), canvas::im(s.outline.br), 1.5f), 0.75f, 1.5f,
                        kMoveColour);
  }
  if (s.count == 1 && s.handles) {
    // The handles sit on the part of the outline inside the image, so a clip reaching past the
    // frame still has all eight within reach. move_tool hit-tests the same box, and the two must
    // stay in step.
    const render::CanvasBox& v = s.visible;
    const float mx = (v.left + v.right) / 2.0f, my = (v.top + v.bottom) / 2.0f;
    const auto square = [&](float x, float y, float size) {
      const ImVec2 a(x - size / 2.0f, y - size / 2.0f), b(x + size / 2.0f, y + size / 2.0f);
      painter.fill_rect({a, b}, 1.0f, IM_COL32_WHITE);
      painter.stroke_rect(canvas::stroke_around(a, b, 1.5f), 1.75f, 1.5f, kMoveColour);
    };
    for (float x : {v.left, v.right}) {
      for (float y : {v.top, v.bottom}) square(x, y, 8.0f);
    }
    square(mx, v.top, 6.0f);
    square(mx, v.bottom, 6.0f);
    square(v.left, my, 6.0f);
    square(v.right, my, 6.0f);
  }
  const std::string label =
      fmt::format("{:.0f}% x {:.0f}% ({:.2f}x, {:.2f}x)", std::max(s.outline.displayed[0], 0.01f) * 100.0f,
                  std::max(s.outline.displayed[1], 0.01f) * 100.0f, s.transform.scale[0], s.transform.scale[1]);
  // Beside the outline and the picture where there is room, so that it covers neither.
  const ImVec2 size = painter.text_size(label, 11.0f);
  const ReadoutPlace place =
      readout_place(in.canvas, in.image, {s.outline.tl[0], s.outline.tl[1], s.outline.br[0], s.outline.br[1]}, size);
  if (place.backdrop) {
    painter.fill_rect(
        {ImVec2(place.at.x - 3.0f, place.at.y - 1.0f), ImVec2(place.at.x + size.x + 3.0f, place.at.y + size.y + 1.0f)},
        3.0f, IM_COL32(0, 0, 0, 170));
  }
  painter.text(place.at, TextAnchor::TopLeft, label, 11.0f, kMoveColour);
  painter.pop_clip();
}

// The new position and scale of a handle drag, the pointer at frame position p.
canvas_event::Transform scale_drag(const CanvasInput& in, const Selected& s, CanvasHandle h, Point2 p, bool shift,
                                   bool continuing) {
  using namespace canvas;
  const render::CanvasBox& image = in.image;
  // The sides become fractions of the image, the unit p is in. With the image from 100 to 900 and
  // the outline's left at 260, L is 0.2.
  const float L = (s.outline.tl[0] - image.left) / (image.right - image.left);
  const float T = (s.outline.tl[1] - image.top) / (image.bottom - image.top);
  const float w = std::max(s.outline.displayed[0], 0.01f), hgt = std::max(s.outline.displayed[1], 0.01f);
  const float R = L + w, B = T + hgt;
  float fx = 1.0f, fy = 1.0f;
  // The side opposite the handle is the anchor, and the pointer is held 0.01 short of it, so the
  // factor stays positive and the clip can't flip. With L 0.2 and w 0.5, R is 0.7: a pointer at
  // 0.45 gives 0.25 / 0.5 = 0.5, and one at 0.9 counts as 0.69 and gives 0.02.
  if (is_left(h)) fx = (R - std::min(p[0], R - 0.01f)) / w;
  if (is_right(h)) fx = (std::max(p[0], L + 0.01f) - L) / w;
  if (is_top(h)) fy = (B - std::min(p[1], B - 0.01f)) / hgt;
  if (is_bottom(h)) fy = (std::max(p[1], T + 0.01f) - T) / hgt;
  // Shift inverts the link setting, whichever way it stands. When linked, an edge applies its own
  // axis's factor to both axes and a corner applies the mean, so 1.5 and 1.1 become 1.3.
  if (in.linked_scale != shift) {
    float u = is_corner(h) ? (fx + fy) / 2.0f : (is_top(h) || is_bottom(h)) ? fy : fx;
    if (!(std::isfinite(u) && u > 0.0f)) u = 1.0f;
    fx = fy = u;
  }
  const float sx = std::clamp(s.transform.scale[0] * fx, core::Transform::kMinScale, core::Transform::kMaxScale);
  const float sy = std::clamp(s.transform.scale[1] * fy, core::Transform::kMinScale, core::Transform::kMaxScale);
  const render::FrameRect& F = s.fitted;
  const core::Rect& C = s.crop;
  // The new size comes from the clamped scale, not from the pointer, so the anchored side holds
  // still once a scale limit is reached.
  const float nw = std::max(C.width * F.w, 0.001f) * sx, nh = std::max(C.height * F.h, 0.001f) * sy;
  // An axis the handle doesn't touch grows about its middle, as the width does when a linked top
  // edge is dragged.
  const float left = is_left(h) ? R - nw : is_right(h) ? L : (L + R) / 2.0f - nw / 2.0f;
  const float top = is_top(h) ? B - nh : is_bottom(h) ? T : (T + B) / 2.0f - nh / 2.0f;
  const float cx = F.x + F.w / 2.0f, cy = F.y + F.h / 2.0f;
  // Scaling works about the fitted rectangle's centre, so the position is what remains after the
  // scaled crop corner is taken from the wanted corner. For an uncropped clip filling the frame, a
  // linked left-edge drag to 0.5 gives scale 0.5, left 0.5 and top 0.25, hence x = 0.5 - 0.5 +
  // 0.25 = 0.25 and y = 0.25 - 0.5 + 0.25 = 0, which leaves the right side at 1.
  return canvas_event::Transform{
      continuing, {left - cx - (F.x + C.x * F.w - cx) * sx, top - cy - (F.y + C.y * F.h - cy) * sy}, {sx, sy}};
}

}  // namespace

// The whole canvas senses, whatever is selected, because a click on any clip or on empty canvas
// has to reach the tool.
CanvasSenseArea move_tool_area(const CanvasInput& input) { return {"clip_canvas_drag", input.canvas}; }

CanvasOutput move_tool(const CanvasInput& in, const CanvasPointer& pointer, Painter& painter) {
  CanvasOutput out;
  out.handle = in.handle;
  Selection selection = in.selection;
  Selected s = canvas::find_selected(in, selection);
  // Drawn from the selection as the frame began; a selection made further down shows once its
  // event has been applied.
  if (s.clip != nullptr) draw_move(painter, in, s);

  const Response& r = pointer.response;
  const Point2 at{r.pointer.x, r.pointer.y};
  const bool additive = r.modifiers.shift || r.modifiers.ctrl;
  // Modifiers are ignored here, so a double click leaves a plain selection before the crop tool
  // opens. Select goes first, since the crop tool works on whatever is selected. A miss reports a
  // selection only if it changed.
  if (r.double_clicked) {
    if (canvas::click_select(in, selection, at, false, false)) {
      out.events.push_back(canvas_event::Select{selection});
      out.events.push_back(canvas_event::UseCropTool{});
      return out;
    }
    if (selection != in.selection) out.events.push_back(canvas_event::Select{selection});
  } else if (pointer.click) {
    canvas::click_select(in, selection, at, additive, r.modifiers.alt);
    out.events.push_back(canvas_event::Select{selection});
  }

  // Hit-testing uses the press position, because the pointer has already moved off it by the time
  // a drag is recognised.
  if (r.drag_started && pointer.primary_down) {
    const Point2 press{r.press_origin.x, r.press_origin.y};
    CanvasHandle h = CanvasHandle::None;
    if (s.clip != nullptr && s.count == 1 && s.handles) h = render::canvas_handle_at(press, s.visible);
    if (h != CanvasHandle::None && h != CanvasHandle::Body) {
      out.handle = h;
    } else {
      // Body counts as no handle here, so the clip under the press decides, and that may be
      // another clip lying over the selected one.
      const auto under = render::clip_at_canvas_point(in.scene, press, in.image, in.playhead);
      // Pressing a clip that is already selected keeps the selection whole, so several clips can
      // be moved together. Running click_select here could reduce it to one.
      if (under && !additive && selection.clip_ids.contains(under->clip_id)) {
        out.handle = CanvasHandle::Body;
      } else {
        const bool hit_clip = canvas::click_select(in, selection, press, additive, r.modifiers.alt);
        out.events.push_back(canvas_event::Select{selection});
        out.handle = hit_clip ? CanvasHandle::Body : CanvasHandle::None;
      }
      // The selection may just have changed, so s is measured again before the code below reads
      // it.
      s = canvas::find_selected(in, selection);
    }
  }
  const CanvasHandle h = out.handle;
  if (r.dragged && pointer.primary_down && h != CanvasHandle::None) {
    out.cursor = canvas::handle_cursor(h, true);
    const bool continuing = !r.drag_started;
    const float iw = in.image.right - in.image.left, ih = in.image.bottom - in.image.top;
    // A move sends the step since the last frame as a fraction of the image: 40 points on an
    // 800-point image is 0.05.
    if (h == CanvasHandle::Body) {
      // The first frame carries the movement made before the drag threshold was passed.
      const ImVec2 d =
          r.drag_started ? ImVec2(r.pointer.x - r.press_origin.x, r.pointer.y - r.press_origin.y) : r.pointer_delta;
      if (!selection.clip_ids.empty()) out.events.push_back(canvas_event::MoveBy{continuing, {d.x / iw, d.y / ih}});
    } else if (s.clip != nullptr) {
      // Scaling takes the pointer's position, not a step. Each frame compares it with the outline
      // as it now stands, so the factor is relative to the current scale. s.handles isn't tested
      // again, which lets a drag carry on after the clip has shrunk too far to show handles.
      const Point2 p{(at[0] - in.image.left) / iw, (at[1] - in.image.top) / ih};
      out.events.push_back(scale_drag(in, s, h, p, r.modifiers.shift, continuing));
    }
  }
  // The second test drops a handle still held when the area is neither dragged nor active, so it
  // can't carry over into a later drag.
  if (r.drag_stopped || (!r.dragged && !r.active)) out.handle = CanvasHandle::None;

  // Panning is left out because preview_tab_ui has already set its own cursor, and one returned
  // from here would replace it.
  if (r.hovered && !r.dragged && !in.panning) {
    CanvasHandle over = CanvasHandle::None;
    if (s.clip != nullptr && s.count == 1 && s.handles) over = render::canvas_handle_at(at, s.visible);
    if (over != CanvasHandle::None) {
      out.cursor = canvas::handle_cursor(over, false);
    } else if (render::clip_at_canvas_point(in.scene, at, in.image, in.playhead)) {
      out.cursor = ImGuiMouseCursor_Hand;
    }
  }
  return out;
}

ReadoutPlace readout_place(const render::CanvasBox& canvas, const render::CanvasBox& picture,
                           const render::CanvasBox& outline, ImVec2 size) {
  constexpr float kGap = 3.0f;
  // The outer max lets the canvas's left side win when the text is wider than the canvas.
  const float x = std::max(canvas.left, std::min(outline.left, canvas.right - size.x));
  // Above is tried first, then below, and last a spot inside the outline's corner with a backdrop.
  // With the canvas from 0 to 600 and text 14 high, a top of 40 gives 40 - 3 - 14 = 23, which
  // fits. A top of 10 gives -7, so a bottom of 580 is tried: 583 + 14 = 597 fits.
  const float above = std::min(outline.top, picture.top) - kGap - size.y;
  if (above >= canvas.top) return {ImVec2(x, above), false};
  const float below = std::max(outline.bottom, picture.bottom) + kGap;
  if (below + size.y <= canvas.bottom) return {ImVec2(x, below), false};
  return {ImVec2(std::clamp(outline.left, canvas.left, canvas.right) + 6.0f,
                 std::clamp(outline.top, canvas.top, canvas.bottom) + 4.0f),
          true};
}

}  // namespace quarn::ui
