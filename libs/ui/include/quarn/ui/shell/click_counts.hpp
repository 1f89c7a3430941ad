#pragma once
// Successive clicks as SDL counted them, handed to the toolkit after its frame began.

#include <array>

#include <SDL.h>

#include "quarn/ui/shell/mouse_buttons.hpp"

namespace quarn::ui {

// Raises the toolkit's count of successive clicks, for each button pressed this
// frame, to SDL's count. The toolkit counts from frame times, and the frames a
// double click is spread over (one change a frame) can together be slower than its
// limit on a loaded machine, where SDL's event times still say double. Never lowers
// a count. Call after ImGui::NewFrame.
void carry_click_counts(const std::array<Uint8, kPointerButtons>& sdl_clicks) noexcept;

}  // namespace quarn::ui
