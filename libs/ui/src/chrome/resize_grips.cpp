// The one-point outline of the undecorated window and the eight edges and corners
// that resize it; the grips are published for the window manager's hit test.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "quarn/ui/chrome/titlebar.hpp"
#include "quarn/ui/paint/painter.hpp"

namespace quarn::ui {

float grip_corner(float width, float height) noexcept {
  return std::clamp(std::min(width / 3, height / 3), 0.0f, 12.0f);
}
float grip_edge(float width, float height) noexcept { return std::min(grip_corner(width, height), 6.0f); }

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
  outline.fill_rect({ImVec2(lo.x, lo.y + 1.0f), ImVec2(lo.x + 1.0f, hi.y - 1.0f)}, 0.0f, border);
  outline.fill_rect({ImVec2(hi.x - 1.0f, lo.y + 1.0f), ImVec2(hi.x, hi.y - 1.0f)}, 0.0f, border);
  for (const ResizeGrip& grip : resize_grips(content)) {
    if (grip.rect.min.x >= grip.rect.max.x || grip.rect.min.y >= grip.rect.max.y) continue;
    if (input.commands)
      input.commands->hit.grips.push_back(
          {int(grip.direction), {grip.rect.min.x, grip.rect.min.y, grip.rect.max.x, grip.rect.max.y}});
    const ImVec2 pos(grip.rect.min.x, grip.rect.min.y);
    if (!ImGui::IsMouseHoveringRect(pos, ImVec2(grip.rect.max.x, grip.rect.max.y), false)) continue;
    switch (grip.direction) {
      case ResizeDirection::North:
      case ResizeDirection::South: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
      case ResizeDirection::East:
      case ResizeDirection::West: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
      case ResizeDirection::NorthWest:
      case ResizeDirection::SouthEast: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE); break;
      default: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW); break;
    }
  }
}

}  // namespace quarn::ui
