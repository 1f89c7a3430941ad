#include "quarn/ui/widgets/response.hpp"

#include <cmath>

#include <imgui_internal.h>

namespace quarn::ui {

Response last_item_response(bool pressed, bool changed) {
  const ImGuiIO& io = ImGui::GetIO();
  Response r;
  r.id = ImGui::GetItemID();
  r.hovered = ImGui::IsItemHovered();
  r.clicked = pressed;
  r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  r.secondary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  r.middle_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Middle);
  r.active = ImGui::IsItemActive();
  r.activated = ImGui::IsItemActivated();
  r.deactivated = ImGui::IsItemDeactivated();
  r.changed = changed;
  r.rect_min = ImGui::GetItemRectMin();
  r.rect_max = ImGui::GetItemRectMax();
  r.press_origin = io.MouseClickedPos[0];
  r.pointer = io.MousePos;
  r.pointer_delta = io.MouseDelta;
  r.modifiers = {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};

  // Whether this item was being dragged is kept under its id in the window's storage,
  // so that the start and the end of a drag are reported once each.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = r.id ^ 0x5d1a9e37u;
  const bool was_dragging = storage->GetBool(key, false);
  const bool dragging = r.active && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  r.dragged = dragging;
  r.drag_started = dragging && !was_dragging;
  r.drag_stopped = was_dragging && !dragging;
  if (dragging != was_dragging) storage->SetBool(key, dragging);

  if (r.hovered) {
    r.scroll = ImVec2(io.MouseWheelH, io.MouseWheel);
    if (io.KeyCtrl && io.MouseWheel != 0.0f) r.zoom = std::exp(io.MouseWheel * kZoomPerWheelStep);
  }
  return r;
}

}  // namespace quarn::ui
