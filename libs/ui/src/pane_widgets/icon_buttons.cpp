/*
 * Draws clickable icons by hand on the window's draw list. sense_rect creates the item and reports
 * its interaction, and the painting follows from that response, so it has to come second. The
 * other two functions forward to icon_button_sized.
 */
#include "quarn/ui/pane_widgets/icon_buttons.hpp"

#include <string>

#include <imgui_internal.h>

#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {

Response icon_button_sized(Icon icon, float width, float height, std::string_view hover, bool selected) {
  // The hover text keeps the ids of neighbouring icon buttons apart.
  const std::string id = "##icon" + std::to_string(static_cast<int>(icon)) + std::string(hover);
  Response r = sense_rect(id, ImVec2(width, height), hover, selected);
  if (ImGui::IsItemVisible()) {
    ImU32 background = ImGui::GetColorU32(ImGuiCol_WindowBg);
    // Held wins over hovered and hovered over selected, so a selected button still answers the
    // mouse.
    const bool held = r.active && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // ImGuiCol values start at 0, so -1 can mean that no fill is drawn.
    ImGuiCol fill = -1;
    if (held) {
      fill = ImGuiCol_HeaderActive;
    } else if (r.hovered) {
      fill = ImGuiCol_HeaderHovered;
    } else if (selected) {
      fill = ImGuiCol_Header;
    }
    DrawListPainter painter(ImGui::GetWindowDrawList());
    if (fill >= 0) {
      // paint_icon below needs the colour that is really behind the icon, so a fill replaces the
      // window colour.
      background = ImGui::GetColorU32(fill);
      painter.fill_rect({r.rect_min, r.rect_max}, ImGui::GetStyle().FrameRounding, background);
    }
    const bool disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
    paint_icon(painter, {r.rect_min, r.rect_max}, ImGui::GetColorU32(disabled ? ImGuiCol_TextDisabled : ImGuiCol_Text),
               background, icon);
  }
  return r;
}

Response icon_button_rich_tooltip(Icon icon, float width, float height, std::string hover, bool selected) {
  return icon_button_sized(icon, width, height, hover, selected);
}

bool icon_button(std::string_view hover) { return icon_button_sized(Icon::Reset, 20.0f, 18.0f, hover, false).clicked; }

}  // namespace quarn::ui
