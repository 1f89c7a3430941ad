/*
 * Raises ImGui's click counts to SDL's for buttons pressed this frame, never lowering them.
 */
#include "quarn/ui/shell/click_counts.hpp"

#include <imgui.h>

namespace quarn::ui {

void carry_click_counts(const std::array<Uint8, kPointerButtons>& sdl_clicks) noexcept {
  ImGuiIO& io = ImGui::GetIO();
  for (std::size_t b = 0; b < kPointerButtons; ++b) {
    const ImU16 clicks = sdl_clicks[b];
    if (!io.MouseClicked[b] || clicks <= io.MouseClickedCount[b]) continue;
    io.MouseClickedCount[b] = clicks;
    io.MouseClickedLastCount[b] = clicks;
    // Exactly two: a count of three clears the double-click flag.
    io.MouseDoubleClicked[b] = clicks == 2;
  }
}

}  // namespace quarn::ui
