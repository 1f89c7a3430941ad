/*
 * Makes scroll bars 6 pixels wide and grabs at least 12 long.
 */
#include "quarn/ui/toolkit/scroll_style.hpp"

#include <imgui.h>

namespace quarn::ui {

void install_scroll_style(ImGuiStyle& style) {
  style.ScrollbarSize = 6.0f;
  style.GrabMinSize = 12.0f;
}

}  // namespace quarn::ui
