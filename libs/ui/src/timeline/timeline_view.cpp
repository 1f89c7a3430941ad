#include "quarn/ui/timeline/timeline_view.hpp"

#include <imgui_internal.h>

#include "lanes.hpp"
#include "pointer.hpp"
#include "quarn/core/value/contract.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {

namespace {

// Wheel steps to pixels of scroll.
constexpr float kScrollPixelsPerStep = 40.0f;

PointerFrame read_pointer(const Response& r) {
  const ImGuiIO& io = ImGui::GetIO();
  PointerFrame f;
  f.response = r;
  const bool known = ImGui::IsMousePosValid();
  if (r.hovered && known) f.hover = io.MousePos;
  f.primary_down = io.MouseDown[ImGuiMouseButton_Left];
  if (f.primary_down && known) f.drag_pointer = io.MousePos;
  if (r.active || r.drag_stopped) f.press_origin = io.MouseClickedPos[ImGuiMouseButton_Left];
  const bool released_here = r.deactivated && r.hovered;
  f.click = released_here && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !r.drag_stopped;
  f.secondary_click = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  f.mods = r.modifiers;
  f.pointer_dy = io.MouseDelta.y;
  if (const ImGuiPayload* payload = ImGui::GetDragDropPayload();
      payload != nullptr && payload->IsDataType(kMediaBinPayloadType) && r.hovered) {
    f.payload_hovering = true;
  }
  return f;
}

}  // namespace

TimelineOutput timeline_view_ui(TimelineInput& input) {
  DrawListPainter painter(ImGui::GetWindowDrawList());
  return timeline_view_ui(input, painter);
}

TimelineOutput timeline_view_ui(TimelineInput& input, Painter& painter, TimelineHits* hits_out) {
  if (input.view == nullptr) core::contract_violation("timeline_view_ui needs a view state");
  TimelineViewState& view = *input.view;
  TimelineOutput out;

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImVec2 size = ImGui::GetContentRegionAvail();
  size.x = std::max(size.x, 1.0f);
  size.y = std::max(size.y, 1.0f);
  // The header buttons lie over the area, so the area lets them take the pointer.
  ImGui::InvisibleButton("timeline_view", size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle | ImGuiButtonFlags_AllowItemOverlap);
  ImGui::SetItemAllowOverlap();
  const ImVec2 after_area = ImGui::GetCursorScreenPos();
  // The lanes scroll inside the area: header buttons of a lane cut by its bottom must
  // not grow the window's content, or the window would scroll the whole tab.
  ImGuiWindow* const window = ImGui::GetCurrentWindow();
  const ImVec2 content_max = window->DC.CursorMaxPos;
  out.response = last_item_response(ImGui::IsItemClicked(ImGuiMouseButton_Left), false);
  // Scripts and tests find the widget by this label.
  log_last_item("timeline_view", {}, false);
  PointerFrame pf = read_pointer(out.response);
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kMediaBinPayloadType)) {
      pf.dropped_item =
          std::string(static_cast<const char*>(payload->Data), static_cast<std::size_t>(payload->DataSize));
    }
    ImGui::EndDragDropTarget();
  }
  const PaintRect rect{origin, ImVec2(origin.x + size.x, origin.y + size.y)};

  const ImGuiIO& io = ImGui::GetIO();
  ZoomScrollInput zs;
  zs.hovered = out.response.hovered;
  zs.dragged = out.response.dragged || out.response.active;
  zs.pointer_known = ImGui::IsMousePosValid();
  zs.pointer = io.MousePos;
  zs.zoom = out.response.zoom;
  zs.scroll = ImVec2(out.response.scroll.x * kScrollPixelsPerStep, out.response.scroll.y * kScrollPixelsPerStep);
  zs.alt = io.KeyAlt;
  zs.shift = io.KeyShift;
  zs.middle_down = io.MouseDown[ImGuiMouseButton_Middle];
  zs.pointer_delta = io.MouseDelta;
  apply_zoom_scroll(view, rect, zs);

  const core::Sequence* seq =
      input.sequence_index < input.project.sequences.size() ? &input.project.sequences[input.sequence_index] : nullptr;
  apply_scroll_limits(view, rect, seq);

  const TimelineGeometry g = TimelineGeometry::make(rect, view);
  painter.push_clip(rect);
  paint_ruler(painter, g);
  painter.pop_clip();

  TimelineHits local_hits;
  TimelineHits& hits = hits_out != nullptr ? *hits_out : local_hits;
  hits = TimelineHits{};
  if (seq != nullptr) {
    // Thousands of clips make the lanes the frame's costliest drawing, and they stay
    // the same while a drag moves only its preview over them.
    const ImGuiID lanes_id = ImGui::GetID("lanes");
    painter.push_cached_region(lanes_id);
    painter.push_clip({{rect.min.x, g.lanes_top}, rect.max});
    paint_lanes(painter, g, input, *seq, pf.hover, hits, out.events);
    painter.pop_clip();
    painter.pop_cached_region(lanes_id);
  }

  const PointerContext pc{g, input, seq, hits};
  painter.push_clip(rect);
  paint_overlays(painter, g, input, seq);
  paint_drop_marker(painter, pc, pf);
  painter.pop_clip();

  timeline_pointer(pc, pf, out.events);
  painter.push_clip(rect);
  paint_drag_previews(painter, pc, pf);
  painter.pop_clip();
  if (out.response.hovered) set_timeline_cursor(pc, pf);

  // The header buttons moved the cursor; the window's layout continues after the area.
  ImGui::SetCursorScreenPos(after_area);
  window->DC.CursorMaxPos = content_max;
  return out;
}

std::optional<std::pair<const core::Track*, const core::Clip*>> find_clip_by_id(std::span<const core::Track> tracks,
                                                                                std::string_view clip_id) {
  for (const core::Track& t : tracks) {
    for (const core::Clip& c : t.clips) {
      if (c.id == clip_id) return std::pair{&t, &c};
    }
  }
  return std::nullopt;
}

}  // namespace quarn::ui
