// The crop tool: the selected clip's full picture shaded outside its crop window,
// the window's frame, label and corner marks; a drag inside the window moves it, a
// drag on an edge or corner moves those sides (never narrower than 2% of the
// picture), a double click goes back to the move tool, and with nothing selected a
// click selects.
#include <algorithm>

#include <fmt/format.h>

#include "canvas_selected.hpp"

namespace quarn::ui {
namespace {

using canvas::Selected;
using render::CanvasHandle;
using render::Point2;

constexpr ImU32 kCropColour = IM_COL32(120, 200, 255, 255);
// The smallest crop width or height the drag leaves, in picture units.
constexpr float kMinCrop = 0.02f;

void draw_crop(Painter& painter, const CanvasInput& in, const Selected& s) {
  const Point2 p0 = s.outline.full_origin;
  const Point2 p1{p0[0] + s.outline.full_size[0], p0[1] + s.outline.full_size[1]};
  const Point2 tl = s.outline.tl, br = s.outline.br;
  painter.push_clip({ImVec2(in.canvas.left, in.canvas.top), ImVec2(in.canvas.right, in.canvas.bottom)});
  const ImU32 shade = IM_COL32(0, 0, 0, 150);
  if (tl[1] > p0[1]) painter.fill_rect({canvas::im(p0), ImVec2(p1[0], tl[1])}, 0.0f, shade);
  if (br[1] < p1[1]) painter.fill_rect({ImVec2(p0[0], br[1]), canvas::im(p1)}, 0.0f, shade);
  const float band_top = std::max(tl[1], p0[1]), band_bottom = std::min(br[1], p1[1]);
  if (tl[0] > p0[0]) painter.fill_rect({ImVec2(p0[0], band_top), ImVec2(tl[0], band_bottom)}, 0.0f, shade);
  if (br[0] < p1[0]) painter.fill_rect({ImVec2(br[0], band_top), ImVec2(p1[0], band_bottom)}, 0.0f, shade);
  painter.stroke_rect(canvas::stroke_around(canvas::im(tl), canvas::im(br), 2.0f), 1.0f, 2.0f, kCropColour);
  const std::string label = fmt::format("crop {:.0f}% x {:.0f}%", s.crop.width * 100.0f, s.crop.height * 100.0f);
  painter.text(ImVec2(tl[0] + 4.0f, tl[1] + 2.0f), TextAnchor::TopLeft, label, 11.0f, kCropColour);
  const float len = std::min({0.3f * (br[0] - tl[0]), 0.3f * (br[1] - tl[1]), 12.0f});
  for (const float x : {tl[0], br[0]}) {
    for (const float y : {tl[1], br[1]}) {
      const float dx = x == tl[0] ? len : -len, dy = y == tl[1] ? len : -len;
      painter.line(ImVec2(x, y), ImVec2(x + dx, y), 3.0f, IM_COL32_WHITE);
      painter.line(ImVec2(x, y), ImVec2(x, y + dy), 3.0f, IM_COL32_WHITE);
    }
  }
  painter.pop_clip();
}

// The crop window after a drag of handle h to picture position (px, py), or by the
// pointer's movement d for the body.
core::Rect dragged_crop(const core::Rect& old, CanvasHandle h, float px, float py, ImVec2 d, float pw, float ph) {
  using namespace canvas;
  core::Rect c = old;
  if (h == CanvasHandle::Body) {
    c.x = std::clamp(old.x + d.x / pw, 0.0f, 1.0f - old.width);
    c.y = std::clamp(old.y + d.y / ph, 0.0f, 1.0f - old.height);
    return c;
  }
  if (is_left(h)) {
    c.x = std::min(px, old.x + old.width - kMinCrop);
    c.width = old.x + old.width - c.x;
  }
  // An empty range (the left edge already near the picture's right) keeps the
  // smallest width the crop accepts.
  if (is_right(h)) c.width = std::max(std::min(px - old.x, 1.0f - old.x), kMinCrop);
  if (is_top(h)) {
    c.y = std::min(py, old.y + old.height - kMinCrop);
    c.height = old.y + old.height - c.y;
  }
  if (is_bottom(h)) c.height = std::max(std::min(py - old.y, 1.0f - old.y), kMinCrop);
  return c;
}

}  // namespace

std::optional<CanvasSenseArea> crop_tool_area(const CanvasInput& in) {
  const Selected s = canvas::find_selected(in, in.selection);
  if (s.clip == nullptr) return CanvasSenseArea{"crop_canvas_click", in.canvas};
  const Point2 p0 = s.outline.full_origin;
  const Point2 p1{p0[0] + s.outline.full_size[0], p0[1] + s.outline.full_size[1]};
  const render::CanvasBox box{std::max(p0[0] - 8.0f, in.canvas.left), std::max(p0[1] - 8.0f, in.canvas.top),
                              std::min(p1[0] + 8.0f, in.canvas.right), std::min(p1[1] + 8.0f, in.canvas.bottom)};
  if (box.right <= box.left || box.bottom <= box.top) return std::nullopt;
  return CanvasSenseArea{"crop_direct_drag", box};
}

CanvasOutput crop_tool(const CanvasInput& in, const CanvasPointer& pointer, Painter& painter) {
  CanvasOutput out;
  out.handle = in.handle;
  const Response& r = pointer.response;
  const Selected s = canvas::find_selected(in, in.selection);
  if (s.clip == nullptr) {
    if (pointer.click) {
      Selection selection = in.selection;
      canvas::click_select(in, selection, {r.pointer.x, r.pointer.y}, r.modifiers.shift || r.modifiers.ctrl,
                           r.modifiers.alt);
      out.events.push_back(canvas_event::Select{std::move(selection)});
    }
    return out;
  }
  draw_crop(painter, in, s);
  if (!crop_tool_area(in)) return out;
  if (r.double_clicked) {
    out.events.push_back(canvas_event::UseMoveTool{});
    return out;
  }
  const Point2 p0 = s.outline.full_origin;
  const Point2 p1{p0[0] + s.outline.full_size[0], p0[1] + s.outline.full_size[1]};
  const float pw = p1[0] - p0[0], ph = p1[1] - p0[1];
  const render::CanvasBox crop_box{p0[0] + s.crop.x * pw, p0[1] + s.crop.y * ph, p0[0] + (s.crop.x + s.crop.width) * pw,
                                   p0[1] + (s.crop.y + s.crop.height) * ph};
  if (r.hovered && !r.dragged) {
    const CanvasHandle over = render::canvas_handle_at({r.pointer.x, r.pointer.y}, crop_box);
    if (over != CanvasHandle::None) out.cursor = canvas::handle_cursor(over, false);
  }
  if (r.drag_started && pointer.primary_down) {
    out.handle = render::canvas_handle_at({r.press_origin.x, r.press_origin.y}, crop_box);
  }
  const CanvasHandle h = out.handle;
  if (r.dragged && pointer.primary_down && h != CanvasHandle::None && pw > 0.0f && ph > 0.0f) {
    out.cursor = canvas::handle_cursor(h, true);
    const float px = std::clamp((r.pointer.x - p0[0]) / pw, 0.0f, 1.0f);
    const float py = std::clamp((r.pointer.y - p0[1]) / ph, 0.0f, 1.0f);
    const ImVec2 d =
        r.drag_started ? ImVec2(r.pointer.x - r.press_origin.x, r.pointer.y - r.press_origin.y) : r.pointer_delta;
    out.events.push_back(canvas_event::Crop{!r.drag_started, dragged_crop(s.crop, h, px, py, d, pw, ph)});
  }
  if (r.drag_stopped || (!r.dragged && !r.active)) out.handle = CanvasHandle::None;
  return out;
}

}  // namespace quarn::ui
