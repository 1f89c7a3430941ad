#pragma once
// Click counts taken from the display server's own press times (click_count.hpp).

#include <SDL.h>

namespace quarn::platform::detail {

// Lets SDL hand over the X events behind its own; called once SDL's events run.
void watch_server_presses() noexcept;

// Reads one event just polled, before the next poll (SDL frees an X event's copy
// then): false for an X event, which is noted and dropped; true for every other
// event, whose button press then carries the click count of the server's times.
[[nodiscard]] bool take_server_press(SDL_Event& event) noexcept;

}  // namespace quarn::platform::detail
