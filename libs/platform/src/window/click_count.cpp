/*
 * Counts successive presses of one button that stay close in time and place, each compared with
 * the press before it.
 */
#include "quarn/platform/click_count.hpp"

#include <cstdlib>

namespace quarn::platform {

std::uint8_t ClickCounter::press(std::uint32_t button, std::uint32_t server_ms, int x, int y) noexcept {
  // Unsigned subtraction measures across the clock's wrap.
  const bool continues = count_ != 0 && button == button_ && server_ms - last_ms_ <= max_interval_ms_ &&
                         std::abs(x - x_) <= radius_ && std::abs(y - y_) <= radius_;
  // Stops at 255; wrapping to 0 would look like no earlier press.
  count_ = continues ? static_cast<std::uint8_t>(count_ == 255 ? 255 : count_ + 1) : 1;
  button_ = button;
  last_ms_ = server_ms;
  x_ = x;
  y_ = y;
  return count_;
}

}  // namespace quarn::platform
