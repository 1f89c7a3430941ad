// The one-point outline of the undecorated window and the eight edges and corners
// that resize it: a drag that starts on a grip hands the resize to the window.
#include <algorithm>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/chrome/titlebar.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/widgets/response.hpp"

namespace quarn::ui {

// A third of the shorter side, at most 12, so two corners on one side never meet: 600 by 400 gives
// 12, 24 by 90 gives 8. The lower bound turns a negative size into 0.
float grip_corner(float width, float height) noexcept {
  return std::clamp(std::min(width / 3, height / 3), 0.0f, 12.0f);
}
// Never thicker than the corner: 24 by 90 gives 6 beside a corner of 8, while 9 by 90 gives 3 for
// both.
float grip_edge(float width, float height) noexcept { return std::min(grip_corner(width, height), 6.0f); }

// The edges run between the corner squares, so no two grips overlap. For 600 by 400 at the origin
// the corners are 12 wide and the edges 6 thick, which puts the north grip from (12, 0) to (588,
// 6).
std::array<ResizeGrip, 8> resize_grips(ScreenRect c) {
  const float w = c.max.x - c.min.x, h = c.max.y - c.min.y;
  const float g = grip_corner(w, h), t = grip_edge(w, h);
  const float x0 = c.min.x, y0 = c.min.y, x1 = c.max.x, y1 = c.max.y;
  using D = ResizeDirection;
  return {{
      {D::NorthWest, "nw", {{x0, y0}, {x0 + g, y0 + g}}},
      {D::NorthEast, "ne", {{x1 - g, y0}, {x1, y0 + g}}},
      {D::SouthWest, "sw", {{x0, y1 - g}, {x0 + g, y1}}},
      {D::SouthEast, "se", {{x1 - g, y1 - g}, {x1, y1}}},
      {D::North, "n", {{x0 + g, y0}, {x1 - g, y0 + t}}},
      {D::South, "s", {{x0 + g, y1 - t}, {x1 - g, y1}}},
      {D::West, "w", {{x0, y0 + g}, {x0 + t, y1 - g}}},
      {D::East, "e", {{x1 - t, y0 + g}, {x1, y1 - g}}},
  }};
}

namespace {

ImGuiMouseCursor cursor_for(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::North:
    case ResizeDirection::South: return ImGuiMouseCursor_ResizeNS;
    case ResizeDirection::East:
    case ResizeDirection::West: return ImGuiMouseCursor_ResizeEW;
    case ResizeDirection::NorthWest:
    case ResizeDirection::SouthEast: return ImGuiMouseCursor_ResizeNWSE;
    // Covers the two directions left, north-east and south-west.
    default: return ImGuiMouseCursor_ResizeNESW;
  }
}

// Shared by grip_area and raise_resize_grips, which finds the windows again by this name.
std::string grip_window_name(const char* suffix) { return std::string("##quarn-resize-") + suffix; }

// A floating area fixed over the grip, above the panels, that senses drags.
void grip_area(const ResizeGrip& grip, const FrameInput& input) {
  const ImVec2 size(grip.rect.max.x - grip.rect.min.x, grip.rect.max.y - grip.rect.min.y);
  ImGui::SetNextWindowPos(ImVec2(grip.rect.min.x, grip.rect.min.y));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // The style's usual minimum size could make the window larger than a thin grip and let it cover
  // the panels beside it.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const std::string id = grip_window_name(grip.suffix);
  ImGui::Begin(id.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(3);
  const bool pressed = ImGui::InvisibleButton("grip", size);
  const Response r = last_item_response(pressed, false);
  // Testing active as well keeps the resize cursor while a drag has moved off the grip.
  if (r.hovered || r.active) ImGui::SetMouseCursor(cursor_for(grip.direction));
  // The drag is handed over once, on the frame it starts, with the point where the button went
  // down instead of the pointer's present place.
  if (r.drag_started && input.commands)
    input.commands->drag = WindowDrag{int(grip.direction), r.press_origin.x, r.press_origin.y};
  ImGui::End();
}

}  // namespace

// Only the names are needed here, so an empty rectangle will do. Grips that were not drawn this
// frame, such as those of a maximized window, are either not found or inactive and stay where they
// are.
void raise_resize_grips() {
  for (const ResizeGrip& grip : resize_grips({}))
    if (ImGuiWindow* w = ImGui::FindWindowByName(grip_window_name(grip.suffix).c_str()); w && w->Active)
      ImGui::BringWindowToDisplayFront(w);
}

// Outline and grips exist only with the custom title bar, and not while the window is maximized or
// fullscreen.
void window_resize_grips(TitlebarMode mode, const WindowState& window, const FrameInput& input) {
  if (mode != TitlebarMode::Custom || window.maximized || window.fullscreen) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ScreenRect content{{viewport->Pos.x, viewport->Pos.y},
                           {viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y}};
  // Four one-point strips rather than a stroke: an anti-aliased line would also tint
  // the row of pixels inside it, the first pixels of every tab and pane at the edge.
  DrawListPainter outline(ImGui::GetForegroundDrawList());
  const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
  const ImVec2 lo(content.min.x, content.min.y), hi(content.max.x, content.max.y);
  outline.fill_rect({lo, ImVec2(hi.x, lo.y + 1.0f)}, 0.0f, border);
  outline.fill_rect({ImVec2(lo.x, hi.y - 1.0f), hi}, 0.0f, border);
  // The side strips leave out the first and last point, which the top and bottom strips already
  // cover; painting a corner twice would show with a translucent border colour.
  outline.fill_rect({ImVec2(lo.x, lo.y + 1.0f), ImVec2(lo.x + 1.0f, hi.y - 1.0f)}, 0.0f, border);
  outline.fill_rect({ImVec2(hi.x - 1.0f, lo.y + 1.0f), ImVec2(hi.x, hi.y - 1.0f)}, 0.0f, border);
  for (const ResizeGrip& grip : resize_grips(content)) {
    // A window without width or height yields empty grips, and InvisibleButton asserts on a size
    // of zero.
    if (grip.rect.min.x >= grip.rect.max.x || grip.rect.min.y >= grip.rect.max.y) continue;
    // The same rectangle goes to the window's hit list, so the grip is known there as well as in
    // the ImGui area below.
    if (input.commands)
      input.commands->hit.grips.push_back(
          {int(grip.direction), {grip.rect.min.x, grip.rect.min.y, grip.rect.max.x, grip.rect.max.y}});
    grip_area(grip, input);
  }
}

}  // namespace quarn::ui
