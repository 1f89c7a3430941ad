#pragma once
// The facts a widget reports about its frame: what the pointer and keyboard did to
// it. Dear ImGui 1.86 answers most of these questions one call at a time; this
// gathers them once, right after the item.

#include <imgui.h>

namespace quarn::ui {

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

struct Response {
  ImGuiID id = 0;
  bool hovered = false;
  // Primary click, or activation by keyboard or another non-pointer means.
  bool clicked = false;
  bool double_clicked = false;
  bool secondary_clicked = false;
  bool middle_clicked = false;
  bool active = false;
  bool activated = false;
  bool deactivated = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  // The value was changed by the user this frame.
  bool changed = false;
  ImVec2 rect_min;
  ImVec2 rect_max;
  ImVec2 press_origin;
  ImVec2 pointer;
  ImVec2 pointer_delta;
  ImVec2 scroll;
  // Ctrl+wheel over the item as exp(wheel * kZoomPerWheelStep); 1 otherwise.
  float zoom = 1.0f;
  Modifiers modifiers;
};

inline constexpr float kZoomPerWheelStep = 0.1f;

// The facts of the last item submitted; `pressed` and `changed` come from the widget
// call's own result.
Response last_item_response(bool pressed, bool changed);

}  // namespace quarn::ui
