#pragma once
// Counting the presses of a double or triple click on the times the display server
// stamped on them. SDL counts on the times it read them, which a slow frame spreads
// apart: two presses a user made 100 ms apart, read either side of a 600 ms frame,
// would make two single clicks.

#include <cstdint>

namespace quarn::platform {

class ClickCounter {
 public:
  // Presses within `max_interval_ms` of the one before and within `radius` pixels of
  // it (on each axis) continue a click; any other starts a new one.
  ClickCounter(std::uint32_t max_interval_ms, int radius) noexcept
      : max_interval_ms_(max_interval_ms), radius_(radius) {}

  // The press of `button` at `server_ms` (the server's clock, which wraps) and (x, y):
  // 1 for a single click, 2 for a double click and so on, at most 255.
  std::uint8_t press(std::uint32_t button, std::uint32_t server_ms, int x, int y) noexcept;

 private:
  std::uint32_t max_interval_ms_;
  int radius_;
  std::uint32_t button_ = 0, last_ms_ = 0;
  int x_ = 0, y_ = 0;
  std::uint8_t count_ = 0;
};

}  // namespace quarn::platform
