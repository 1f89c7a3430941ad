#pragma once
// Requests from a frame to the window; the shell carries them out after the frame.

#include <optional>
#include <vector>

namespace quarn::ui {

enum class WindowCommand {
  close,         // ends the loop after this frame
  cancel_close,  // keeps the window open although this frame carried a close request
  maximize,
  minimize,
  restore,
  decorations_on,
  decorations_off,
  request_close,  // as the window manager's close button: the next frame carries a close request
};

// A rectangle in window points.
struct HitRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(float x, float y) const noexcept { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Where the frame's own chrome lets the window manager move or resize the window.
// Grip directions: 0 north, 1 south, 2 east, 3 west, 4 north-east, 5 south-east,
// 6 north-west, 7 south-west.
struct HitRegions {
  std::optional<HitRect> drag;
  std::vector<std::pair<int, HitRect>> grips;
};

// Start moving the window (no direction) or resizing it from a grip with the primary
// button, which went down at the press point (window points) and is still held.
struct WindowDrag {
  std::optional<int> direction;  // as in `HitRegions::grips`
  float press_x = 0, press_y = 0;
};

struct WindowCommands {
  std::vector<WindowCommand> list;
  HitRegions hit;
  std::optional<WindowDrag> drag;

  void push(WindowCommand command) { list.push_back(command); }
};

}  // namespace quarn::ui
