// The wordmark at the start of the menu bar: the logo and the name, opening the Hub.
#include <imgui.h>

#include "quarn/ui/chrome/titlebar.hpp"
#include "quarn/ui/logo/logo_texture.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {

Response wordmark_button(LogoTextures* logos) {
  const bool clicked = ImGui::InvisibleButton(kWordmarkLabel, ImVec2(kWordmarkWidth, kWordmarkHeight));
  // The response, the log entry and the ImGui queries below all refer to the last item submitted,
  // so no other item may come between the button and them.
  const Response response = last_item_response(clicked, false);
  log_last_item(kWordmarkLabel, kWordmarkHover, false);
  const bool pressed = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (ImGui::IsItemVisible()) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const float mid_y = (min.y + max.y) * 0.5f;
    DrawListPainter painter(ImGui::GetWindowDrawList());
    // The highlight is white at an alpha of 14 of 255 when hovered and 26 when held, so the
    // background shows through.
    if (pressed || response.hovered) painter.fill_rect({min, max}, 4.0f, IM_COL32(255, 255, 255, pressed ? 26 : 14));
    const float half = kWordmarkLogoSize * 0.5f;
    // The logo is centred 12 pixels in from the left edge and on the middle of the height; the
    // name starts at 24 pixels, so a logo wider than 24 would run into it.
    logo_texture(logos, ImGui::GetWindowDrawList(), ImVec2(min.x + 12.0f - half, mid_y - half),
                 ImVec2(min.x + 12.0f + half, mid_y + half));
    painter.text(ImVec2(min.x + 24.0f, mid_y), TextAnchor::LeftCenter, kWordmarkLabel, 12.5f, kWordmarkColour);
  }
  if (response.hovered) ImGui::SetTooltip("%s", kWordmarkHover);
  return response;
}

}  // namespace quarn::ui
