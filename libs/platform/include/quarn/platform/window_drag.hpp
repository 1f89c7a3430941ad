#pragma once
// Moving and resizing the window with the pointer when no window manager does it:
// the window's rectangle follows the pointer's travel since the press.

#include <optional>

namespace quarn::platform {

// A window's outer rectangle on the screen, in pixels.
struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend constexpr bool operator==(const WindowRect&, const WindowRect&) = default;
};

// Grip directions as in `WindowHitAreas`: 0 north, 1 south, 2 east, 3 west,
// 4 north-east, 5 south-east, 6 north-west, 7 south-west; none moves the window.
// A resize stops at the minimum size with the opposite edges where they were.
[[nodiscard]] WindowRect dragged_rect(WindowRect start, std::optional<int> direction, int dx, int dy, int min_width,
                                      int min_height) noexcept;

}  // namespace quarn::platform
