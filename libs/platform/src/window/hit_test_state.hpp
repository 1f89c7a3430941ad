#pragma once
// What the window's hit test reads on SDL's event thread while the frame replaces it.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "quarn/platform/window.hpp"

namespace quarn::platform {

struct HitTestState {
  std::mutex mutex;
  WindowHitAreas areas;
  bool installed = false;
  bool unsupported = false;
  // The last press on the drag area, for the double click SDL never reports there.
  std::uint32_t last_press_ms = 0;
  // What the test answered last: SDL asks on pointer motion too, and reports a press
  // it took with SDL_WINDOWEVENT_HIT_TEST right after asking.
  int last_x = 0, last_y = 0;
  bool last_was_drag = false;
  bool has_press = false;
  int press_x = 0, press_y = 0;
  std::atomic<bool> toggle_maximize{false};
};

}  // namespace quarn::platform
