#include "quarn/ui/timeline/timeline_view.hpp"

#include <imgui_internal.h>

#include "lanes.hpp"
#include "quarn/core/value/contract.hpp"

namespace quarn::ui {

namespace {

// Wheel steps to pixels of scroll.
constexpr float kScrollPixelsPerStep = 40.0f;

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
  out.response = last_item_response(ImGui::IsItemClicked(ImGuiMouseButton_Left), false);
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
  hits.headers.clear();
  hits.clips.clear();
  if (seq != nullptr) {
    painter.push_clip({{rect.min.x, g.lanes_top}, rect.max});
    paint_lanes(painter, g, input, *seq, hits, out.events);
    painter.pop_clip();
  }

  painter.push_clip(rect);
  paint_overlays(painter, g, input, seq);
  painter.pop_clip();

  // The header buttons moved the cursor; the window's layout continues after the area.
  ImGui::SetCursorScreenPos(after_area);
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
