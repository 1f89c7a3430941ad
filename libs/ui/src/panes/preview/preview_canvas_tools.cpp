#include "quarn/ui/panes/preview/preview_canvas_tools.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/core/edit/commands.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/editor_command.hpp"
#include "quarn/ui/app/operations.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

using render::CanvasHandle;
using render::Point2;

constexpr ImU32 kMoveColour = IM_COL32(100, 180, 255, 255);
constexpr ImU32 kCropColour = IM_COL32(120, 200, 255, 255);

struct Selected {
  const core::Clip* clip = nullptr;
  std::size_t count = 0;
  core::Time t;
  render::ClipOutline outline;
  render::FrameRect fitted;
  core::Rect crop;
  core::Transform transform;
  render::CanvasBox visible;
  bool handles = false;
  bool rotated = false;
};

render::CanvasScene scene_of(const CanvasContext& ctx) {
  App& app = ctx.app;
  return {&ctx.sequence, &app.project().media_bin, &app.media.picture_sizes,
          app.rendering.text ? &*app.rendering.text : nullptr};
}

Selected find_selected(const CanvasContext& ctx) {
  Selected s;
  const auto& ids = ctx.app.document.selection.clip_ids;
  for (const core::Track& track : ctx.sequence.tracks) {
    for (const core::Clip& clip : track.clips) {
      if (!ids.contains(clip.id)) continue;
      if (s.clip == nullptr) s.clip = &clip;
      ++s.count;
    }
  }
  if (s.clip == nullptr) return s;
  const core::Clip& c = *s.clip;
  const core::Time playhead = ctx.app.transport.playhead;
  if (c.timeline_start <= playhead && playhead < c.timeline_start + clip_timeline_duration(c)) {
    s.t = playhead - c.timeline_start;
  }
  const render::CanvasScene scene = scene_of(ctx);
  s.outline = render::clip_outline(scene, c, ctx.image, s.t);
  s.fitted = render::clip_canvas_rect(scene, c);
  s.crop = c.crop.value_at(s.t);
  s.transform = c.transform.value_at(s.t);
  const auto clamp_x = [&](float x) { return std::clamp(x, ctx.image.left, ctx.image.right); };
  const auto clamp_y = [&](float y) { return std::clamp(y, ctx.image.top, ctx.image.bottom); };
  s.visible = {clamp_x(s.outline.tl[0]), clamp_y(s.outline.tl[1]), clamp_x(s.outline.br[0]), clamp_y(s.outline.br[1])};
  s.rotated = s.transform.rotation != 0.0f;
  s.handles = s.visible.right - s.visible.left > 32.0f && s.visible.bottom - s.visible.top > 32.0f && !s.rotated;
  return s;
}

// ImGui reports the release after a drag as a press too; only a real click counts.
bool real_click(const Response& r) {
  const ImGuiIO& io = ImGui::GetIO();
  return r.clicked && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold;
}

ImVec2 im(Point2 p) { return ImVec2(p[0], p[1]); }

void handle_cursor(CanvasHandle h, bool grabbing) {
  switch (h) {
    case CanvasHandle::Body:
      ImGui::SetMouseCursor(grabbing ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
      break;
    case CanvasHandle::LeftEdge:
    case CanvasHandle::RightEdge: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case CanvasHandle::TopEdge:
    case CanvasHandle::BottomEdge: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case CanvasHandle::TopLeftCorner:
    case CanvasHandle::BottomRightCorner: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE); break;
    case CanvasHandle::TopRightCorner:
    case CanvasHandle::BottomLeftCorner: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW); break;
    case CanvasHandle::None: break;
  }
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

void hit(const CanvasContext& ctx, Point2 point, bool additive, bool alt) {
  Selection& sel = ctx.app.document.selection;
  render::hit_test_canvas(scene_of(ctx), sel.clip_ids, sel.active_track_id, point, ctx.image,
                          ctx.app.transport.playhead, additive, alt);
}

// The new position and scale of a handle drag (pointer at frame position px, py).
void scale_drag(const CanvasContext& ctx, const Selected& s, CanvasHandle h, Point2 p, bool shift, bool continuing) {
  const float L = (s.outline.tl[0] - ctx.image.left) / (ctx.image.right - ctx.image.left);
  const float T = (s.outline.tl[1] - ctx.image.top) / (ctx.image.bottom - ctx.image.top);
  const float w = std::max(s.outline.displayed[0], 0.01f), hgt = std::max(s.outline.displayed[1], 0.01f);
  const float R = L + w, B = T + hgt;
  float fx = 1.0f, fy = 1.0f;
  if (is_left(h)) fx = (R - std::min(p[0], R - 0.01f)) / w;
  if (is_right(h)) fx = (std::max(p[0], L + 0.01f) - L) / w;
  if (is_top(h)) fy = (B - std::min(p[1], B - 0.01f)) / hgt;
  if (is_bottom(h)) fy = (std::max(p[1], T + 0.01f) - T) / hgt;
  if (ctx.app.view.linked_scale != shift) {
    float u = is_corner(h) ? (fx + fy) / 2.0f : (is_top(h) || is_bottom(h)) ? fy : fx;
    if (!(std::isfinite(u) && u > 0.0f)) u = 1.0f;
    fx = fy = u;
  }
  const float sx = std::clamp(s.transform.scale[0] * fx, 0.05f, 5.0f);
  const float sy = std::clamp(s.transform.scale[1] * fy, 0.05f, 5.0f);
  const render::FrameRect& F = s.fitted;
  const core::Rect& C = s.crop;
  const float nw = std::max(C.width * F.w, 0.001f) * sx, nh = std::max(C.height * F.h, 0.001f) * sy;
  const float left = is_left(h) ? R - nw : is_right(h) ? L : (L + R) / 2.0f - nw / 2.0f;
  const float top = is_top(h) ? B - nh : is_bottom(h) ? T : (T + B) / 2.0f - nh / 2.0f;
  const float cx = F.x + F.w / 2.0f, cy = F.y + F.h / 2.0f;
  const std::array<float, 2> position{left - cx - (F.x + C.x * F.w - cx) * sx, top - cy - (F.y + C.y * F.h - cy) * sy};
  run_editor_command(ctx.app, [&](core::EditorState& st) {
    core::drag_selected_clips_transform_on_canvas(st, continuing, position, {sx, sy});
  });
}

void draw_move(const CanvasContext& ctx, const Selected& s) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(ctx.canvas.left, ctx.canvas.top), ImVec2(ctx.canvas.right, ctx.canvas.bottom), true);
  if (s.rotated) {
    ImVec2 pts[4];
    for (int i = 0; i < 4; ++i) pts[i] = im(s.outline.corners[static_cast<std::size_t>(i)]);
    list->AddPolyline(pts, 4, kMoveColour, ImDrawFlags_Closed, 1.5f);
  } else {
    list->AddRect(im(s.outline.tl), im(s.outline.br), kMoveColour, 0.0f, 0, 1.5f);
  }
  if (s.count == 1 && s.handles) {
    const render::CanvasBox& v = s.visible;
    const float mx = (v.left + v.right) / 2.0f, my = (v.top + v.bottom) / 2.0f;
    const auto square = [&](float x, float y, float size) {
      const ImVec2 a(x - size / 2.0f, y - size / 2.0f), b(x + size / 2.0f, y + size / 2.0f);
      list->AddRectFilled(a, b, IM_COL32_WHITE, 1.0f);
      list->AddRect(a, b, kMoveColour, 1.0f, 0, 1.5f);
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
  ImFont* font = font_at_size(ImGui::GetFont(), 11.0f);
  const ImVec2 size = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, label.c_str());
  const ReadoutPlace place =
      readout_place(ctx.canvas, ctx.image, {s.outline.tl[0], s.outline.tl[1], s.outline.br[0], s.outline.br[1]}, size);
  if (place.backdrop) {
    list->AddRectFilled(ImVec2(place.at.x - 3.0f, place.at.y - 1.0f),
                        ImVec2(place.at.x + size.x + 3.0f, place.at.y + size.y + 1.0f), IM_COL32(0, 0, 0, 170), 3.0f);
  }
  list->AddText(font, 11.0f, place.at, kMoveColour, label.c_str());
  list->PopClipRect();
}

}  // namespace

ReadoutPlace readout_place(const render::CanvasBox& canvas, const render::CanvasBox& picture,
                           const render::CanvasBox& outline, ImVec2 size) {
  constexpr float kGap = 3.0f;
  const float x = std::max(canvas.left, std::min(outline.left, canvas.right - size.x));
  const float above = std::min(outline.top, picture.top) - kGap - size.y;
  if (above >= canvas.top) return {ImVec2(x, above), false};
  const float below = std::max(outline.bottom, picture.bottom) + kGap;
  if (below + size.y <= canvas.bottom) return {ImVec2(x, below), false};
  return {ImVec2(std::clamp(outline.left, canvas.left, canvas.right) + 6.0f,
                 std::clamp(outline.top, canvas.top, canvas.bottom) + 4.0f),
          true};
}

void move_tool_ui(const CanvasContext& ctx) {
  App& app = ctx.app;
  Selected s = find_selected(ctx);
  if (s.clip != nullptr) draw_move(ctx, s);

  ImGui::SetCursorScreenPos(ImVec2(ctx.canvas.left, ctx.canvas.top));
  const Response r =
      sense_rect("clip_canvas_drag", ImVec2(ctx.canvas.right - ctx.canvas.left, ctx.canvas.bottom - ctx.canvas.top));
  const Point2 pointer{r.pointer.x, r.pointer.y};
  const bool additive = r.modifiers.shift || r.modifiers.ctrl;
  if (r.double_clicked) {
    Selection& sel = app.document.selection;
    if (render::hit_test_canvas(scene_of(ctx), sel.clip_ids, sel.active_track_id, pointer, ctx.image,
                                app.transport.playhead, false, false)) {
      app.view.preview_tool = PreviewTool::Crop;
      return;
    }
  } else if (real_click(r)) {
    hit(ctx, pointer, additive, r.modifiers.alt);
  }

  const bool primary = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (r.drag_started && primary) {
    const Point2 press{r.press_origin.x, r.press_origin.y};
    CanvasHandle h = CanvasHandle::None;
    if (s.clip != nullptr && s.count == 1 && s.handles) h = render::canvas_handle_at(press, s.visible);
    if (h != CanvasHandle::None && h != CanvasHandle::Body) {
      app.view.move_handle = h;
    } else {
      const auto under = render::clip_at_canvas_point(scene_of(ctx), press, ctx.image, app.transport.playhead);
      if (under && !additive && app.document.selection.clip_ids.contains(under->clip_id)) {
        app.view.move_handle = CanvasHandle::Body;
      } else {
        Selection& sel = app.document.selection;
        const bool hit_clip = render::hit_test_canvas(scene_of(ctx), sel.clip_ids, sel.active_track_id, press,
                                                      ctx.image, app.transport.playhead, additive, r.modifiers.alt)
                                  .has_value();
        app.view.move_handle = hit_clip ? CanvasHandle::Body : CanvasHandle::None;
      }
      s = find_selected(ctx);
    }
  }
  const CanvasHandle h = app.view.move_handle;
  if (r.dragged && primary && h != CanvasHandle::None) {
    handle_cursor(h, true);
    const bool continuing = !r.drag_started;
    const float iw = ctx.image.right - ctx.image.left, ih = ctx.image.bottom - ctx.image.top;
    if (h == CanvasHandle::Body) {
      // The first frame carries the movement made before the drag threshold was passed.
      const ImVec2 d =
          r.drag_started ? ImVec2(r.pointer.x - r.press_origin.x, r.pointer.y - r.press_origin.y) : r.pointer_delta;
      if (!app.document.selection.clip_ids.empty()) {
        run_editor_command(app, [&](core::EditorState& st) {
          core::drag_selected_clips_position_on_canvas(st, continuing, {d.x / iw, d.y / ih});
        });
      }
    } else if (s.clip != nullptr) {
      const Point2 p{(pointer[0] - ctx.image.left) / iw, (pointer[1] - ctx.image.top) / ih};
      scale_drag(ctx, s, h, p, r.modifiers.shift, continuing);
    }
  }
  if (r.drag_stopped || (!r.dragged && !r.active)) app.view.move_handle = CanvasHandle::None;

  if (r.hovered && !r.dragged && !app.view.preview_panning) {
    const Point2 at{r.pointer.x, r.pointer.y};
    CanvasHandle over = CanvasHandle::None;
    if (s.clip != nullptr && s.count == 1 && s.handles) over = render::canvas_handle_at(at, s.visible);
    if (over != CanvasHandle::None) {
      handle_cursor(over, false);
    } else if (render::clip_at_canvas_point(scene_of(ctx), at, ctx.image, app.transport.playhead)) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
  }
}

void crop_tool_ui(const CanvasContext& ctx) {
  App& app = ctx.app;
  const Selected s = find_selected(ctx);
  const ImVec2 canvas_size(ctx.canvas.right - ctx.canvas.left, ctx.canvas.bottom - ctx.canvas.top);
  if (s.clip == nullptr) {
    ImGui::SetCursorScreenPos(ImVec2(ctx.canvas.left, ctx.canvas.top));
    const Response r = sense_rect("crop_canvas_click", canvas_size);
    if (real_click(r)) hit(ctx, {r.pointer.x, r.pointer.y}, r.modifiers.shift || r.modifiers.ctrl, r.modifiers.alt);
    return;
  }
  const Point2 p0 = s.outline.full_origin;
  const Point2 p1{p0[0] + s.outline.full_size[0], p0[1] + s.outline.full_size[1]};
  const Point2 tl = s.outline.tl, br = s.outline.br;

  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(ctx.canvas.left, ctx.canvas.top), ImVec2(ctx.canvas.right, ctx.canvas.bottom), true);
  const ImU32 shade = IM_COL32(0, 0, 0, 150);
  if (tl[1] > p0[1]) list->AddRectFilled(im(p0), ImVec2(p1[0], tl[1]), shade);
  if (br[1] < p1[1]) list->AddRectFilled(ImVec2(p0[0], br[1]), im(p1), shade);
  const float band_top = std::max(tl[1], p0[1]), band_bottom = std::min(br[1], p1[1]);
  if (tl[0] > p0[0]) list->AddRectFilled(ImVec2(p0[0], band_top), ImVec2(tl[0], band_bottom), shade);
  if (br[0] < p1[0]) list->AddRectFilled(ImVec2(br[0], band_top), ImVec2(p1[0], band_bottom), shade);
  list->AddRect(im(tl), im(br), kCropColour, 0.0f, 0, 2.0f);
  const std::string label = fmt::format("crop {:.0f}% x {:.0f}%", s.crop.width * 100.0f, s.crop.height * 100.0f);
  list->AddText(font_at_size(ImGui::GetFont(), 11.0f), 11.0f, ImVec2(tl[0] + 4.0f, tl[1] + 2.0f), kCropColour,
                label.c_str());
  const float len = std::min({0.3f * (br[0] - tl[0]), 0.3f * (br[1] - tl[1]), 12.0f});
  for (const float x : {tl[0], br[0]}) {
    for (const float y : {tl[1], br[1]}) {
      const float dx = x == tl[0] ? len : -len, dy = y == tl[1] ? len : -len;
      list->AddLine(ImVec2(x, y), ImVec2(x + dx, y), IM_COL32_WHITE, 3.0f);
      list->AddLine(ImVec2(x, y), ImVec2(x, y + dy), IM_COL32_WHITE, 3.0f);
    }
  }
  list->PopClipRect();

  // The widget covers the full picture grown by 8 points, inside the canvas.
  const float left = std::max(p0[0] - 8.0f, ctx.canvas.left), top = std::max(p0[1] - 8.0f, ctx.canvas.top);
  const float right = std::min(p1[0] + 8.0f, ctx.canvas.right), bottom = std::min(p1[1] + 8.0f, ctx.canvas.bottom);
  if (right <= left || bottom <= top) return;
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  const Response r = sense_rect("crop_direct_drag", ImVec2(right - left, bottom - top));
  if (r.double_clicked) {
    app.view.preview_tool = PreviewTool::Move;
    return;
  }
  const float pw = p1[0] - p0[0], ph = p1[1] - p0[1];
  const render::CanvasBox crop_box{p0[0] + s.crop.x * pw, p0[1] + s.crop.y * ph, p0[0] + (s.crop.x + s.crop.width) * pw,
                                   p0[1] + (s.crop.y + s.crop.height) * ph};
  if (r.hovered && !r.dragged) {
    const CanvasHandle over = render::canvas_handle_at({r.pointer.x, r.pointer.y}, crop_box);
    if (over != CanvasHandle::None) handle_cursor(over, false);
  }
  const bool primary = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (r.drag_started && primary) {
    app.view.crop_handle = render::canvas_handle_at({r.press_origin.x, r.press_origin.y}, crop_box);
  }
  const CanvasHandle h = app.view.crop_handle;
  if (r.dragged && primary && h != CanvasHandle::None && pw > 0.0f && ph > 0.0f) {
    handle_cursor(h, true);
    const float px = std::clamp((r.pointer.x - p0[0]) / pw, 0.0f, 1.0f);
    const float py = std::clamp((r.pointer.y - p0[1]) / ph, 0.0f, 1.0f);
    core::Rect c = s.crop;
    const core::Rect old = s.crop;
    if (h == CanvasHandle::Body) {
      const ImVec2 d =
          r.drag_started ? ImVec2(r.pointer.x - r.press_origin.x, r.pointer.y - r.press_origin.y) : r.pointer_delta;
      c.x = std::clamp(old.x + d.x / pw, 0.0f, 1.0f - old.width);
      c.y = std::clamp(old.y + d.y / ph, 0.0f, 1.0f - old.height);
    } else {
      if (is_left(h)) {
        c.x = std::min(px, old.x + old.width - 0.02f);
        c.width = old.x + old.width - c.x;
      }
      // An empty range (the left edge already near the picture's right) keeps the
      // smallest width the crop accepts.
      if (is_right(h)) c.width = std::max(std::min(px - old.x, 1.0f - old.x), 0.02f);
      if (is_top(h)) {
        c.y = std::min(py, old.y + old.height - 0.02f);
        c.height = old.y + old.height - c.y;
      }
      if (is_bottom(h)) c.height = std::max(std::min(py - old.y, 1.0f - old.y), 0.02f);
    }
    const bool continuing = !r.drag_started;
    run_editor_command(app,
                       [&](core::EditorState& st) { core::drag_selected_clips_crop_on_canvas(st, continuing, c); });
  }
  if (r.drag_stopped || (!r.dragged && !r.active)) app.view.crop_handle = CanvasHandle::None;
}

}  // namespace quarn::ui
