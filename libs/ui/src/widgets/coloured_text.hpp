#pragma once
// A line of text in one colour, for the update notes that read green or red.

#include <string_view>

#include <imgui.h>

#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {

inline void coloured_text(std::string_view line, ImU32 colour, float size = 0.0f) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  text(line, size);
  ImGui::PopStyleColor();
}

}  // namespace quarn::ui
