#pragma once
// The window manager's own move and resize on X11 (_NET_WM_MOVERESIZE), kept apart
// because Xlib's names (Window, None, Bool) collide with ours.

#include <optional>

#include <SDL.h>

namespace quarn::platform::detail {

enum class WmDrag {
  started,      // the window manager moves or resizes the window until the release
  button_up,    // the button went up before the request: there is nothing to move
  unavailable,  // not X11, or the window manager does not offer it
};

// Hands the held primary button to the window manager, which then moves the window
// (no direction) or resizes it from the grip `direction`, as if the pointer had been
// at (press_x, press_y) in window pixels when it started.
WmDrag x11_begin_moveresize(SDL_Window* window, std::optional<int> direction, int press_x, int press_y);

struct X11Pointer {
  int x = 0, y = 0;            // from the window's top-left corner
  int root_x = 0, root_y = 0;  // on the screen
  bool primary_down = false;
};
// The pointer as the server knows it, none off X11. SDL's global pointer state is
// only refreshed by raw motion events, which a window without the focus may miss.
std::optional<X11Pointer> x11_pointer(SDL_Window* window) noexcept;

// True when the window is on X11, where a press SDL's hit test takes starts the window
// manager's move at once.
bool is_x11_window(SDL_Window* window) noexcept;

}  // namespace quarn::platform::detail
