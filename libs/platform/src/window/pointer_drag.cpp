// Drags of the window's own chrome: handed to the window manager where it can take
// them, else carried out here by following the global pointer.
#include <algorithm>
#include <cmath>

#include "quarn/platform/window.hpp"
#include "quarn/platform/window_drag.hpp"
#include "x11_moveresize.hpp"

namespace quarn::platform {
namespace {

struct GlobalPointer {
  int x = 0, y = 0;
  bool primary_down = false;
};

// Prefers the X11 query and falls back to SDL's global mouse state when that gives no answer.
GlobalPointer global_pointer_of(SDL_Window* window) noexcept {
  if (const auto p = detail::x11_pointer(window)) return {p->root_x, p->root_y, p->primary_down};
  GlobalPointer g;
  g.primary_down = (SDL_GetGlobalMouseState(&g.x, &g.y) & SDL_BUTTON_LMASK) != 0;
  return g;
}

}  // namespace

// Computes the new rectangle from the one at the start of the drag and the total travel since. No
// direction means a plain move.
WindowRect dragged_rect(WindowRect start, std::optional<int> direction, int dx, int dy, int min_width,
                        int min_height) noexcept {
  if (!direction) return {start.x + dx, start.y + dy, start.width, start.height};
  const int d = *direction;
  const bool north = d == 0 || d == 4 || d == 6, south = d == 1 || d == 5 || d == 7;
  const bool east = d == 2 || d == 4 || d == 5, west = d == 3 || d == 6 || d == 7;
  // A minimum of 0 still leaves the window one pixel in size.
  min_width = std::max(min_width, 1);
  min_height = std::max(min_height, 1);
  WindowRect r = start;
  if (east) r.width = std::max(min_width, start.width + dx);
  if (west) {
    r.width = std::max(min_width, start.width - dx);
    // Keeps the right edge fixed even when the width is clamped. From x 100 and width 300, a
    // travel of 250 with a minimum of 200 gives width 200 and x 200, so the edge stays at 400.
    r.x = start.x + start.width - r.width;
  }
  if (south) r.height = std::max(min_height, start.height + dy);
  if (north) {
    r.height = std::max(min_height, start.height - dy);
    r.y = start.y + start.height - r.height;
  }
  return r;
}

std::optional<WindowPoint> Window::pointer() const noexcept {
  if (!window_) return std::nullopt;
  if (const auto p = detail::x11_pointer(window_)) return WindowPoint{p->x, p->y};
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(window_, &wx, &wy);
  return WindowPoint{gx - wx, gy - wy};
}

// Offers the drag to the window manager first and follows the pointer here only when that is
// unavailable. The press is given relative to the window. If the button is already up, no drag
// starts.
void Window::begin_drag(std::optional<int> direction, float press_x, float press_y) {
  drag_.reset();
  if (!window_) return;
  const int px = static_cast<int>(std::lround(press_x)), py = static_cast<int>(std::lround(press_y));
  if (detail::x11_begin_moveresize(window_, direction, px, py) != detail::WmDrag::unavailable) return;
  const auto pointer = global_pointer_of(window_);
  if (!pointer.primary_down) return;
  WindowRect start;
  SDL_GetWindowPosition(window_, &start.x, &start.y);
  SDL_GetWindowSize(window_, &start.width, &start.height);
  // From the press, so the window also takes the travel that made this a drag.
  drag_ = PointerDrag{direction, start.x + px, start.y + py, start};
  (void)follow_pointer();
}

// Moves one step and returns whether the drag goes on; it has to be called repeatedly until it
// returns false.
bool Window::follow_pointer() {
  if (!drag_ || !window_) return false;
  const auto pointer = global_pointer_of(window_);
  if (!pointer.primary_down) {
    drag_.reset();
    return false;
  }
  const int gx = pointer.x, gy = pointer.y;
  int min_width = 0, min_height = 0;
  SDL_GetWindowMinimumSize(window_, &min_width, &min_height);
  // Measuring from the starting rectangle rather than the current one keeps clamped or rounded
  // steps from adding up. With the window at x 100 and a press at 20, the anchor is 120, so a
  // pointer at 130 means a travel of 10.
  const WindowRect r =
      dragged_rect(drag_->start, drag_->direction, gx - drag_->pointer_x, gy - drag_->pointer_y, min_width, min_height);
  WindowRect now;
  SDL_GetWindowPosition(window_, &now.x, &now.y);
  SDL_GetWindowSize(window_, &now.width, &now.height);
  // Calls SDL only for what differs, so an unmoved pointer causes no needless requests.
  if (r.width != now.width || r.height != now.height) SDL_SetWindowSize(window_, r.width, r.height);
  if (r.x != now.x || r.y != now.y) SDL_SetWindowPosition(window_, r.x, r.y);
  return true;
}

}  // namespace quarn::platform
