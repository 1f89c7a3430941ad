/*
 * Builds the response of the item ImGui drew last, shows its hover text and logs it.
 */
#include "widgets/finish_item.hpp"

#include <imgui.h>

#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {

Response finish_item(std::string_view label, std::string_view hover, bool selected, bool pressed, bool changed) {
  Response r = last_item_response(pressed, changed);
  if (!hover.empty() && ImGui::IsItemHovered()) {
    // The view need not end in a NUL, so its length is passed as the precision.
    ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
  }
  log_last_item(label, hover, selected);
  return r;
}

}  // namespace quarn::ui
