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
  std::uint32_t last_down_ms = 0;
  bool has_press = false;
  int press_x = 0, press_y = 0;
  std::atomic<bool> toggle_maximize{false};
};

}  // namespace quarn::platform
