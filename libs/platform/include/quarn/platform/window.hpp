#pragma once
// The main window: an SDL2 window with an OpenGL 4.5 core context (GLX on X11), the
// event wait with a time-out, the repaint request that any thread may send, and the
// clipboard. The layers above draw with OpenGL on the context and read SDL's events.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "quarn/platform/window_drag.hpp"

namespace quarn::platform {

struct WindowOptions {
  std::string title;
  int width = 0;  // inner size in logical pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool maximized = false;
  bool decorated = true;
};

struct WindowError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// A rectangle in window points, min inclusive, max exclusive.
struct HitArea {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Where the window manager moves or resizes the window on a press. Grip directions:
// 0 north, 1 south, 2 east, 3 west, 4 north-east, 5 south-east, 6 north-west, 7 south-west.
struct WindowHitAreas {
  std::optional<HitArea> drag;
  std::vector<std::pair<int, HitArea>> grips;
};

struct HitTestState;
namespace detail {
class SubBufferCopy;
}

struct WindowPoint {
  int x = 0;
  int y = 0;
};

struct PixelSize {
  int width = 0;
  int height = 0;
};

// Framebuffer pixels with rows counted from the bottom, as GL counts them.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class Window {
 public:
  // Starts SDL's video and events (once per process) and opens the window hidden
  // until `show`.
  [[nodiscard]] static std::expected<Window, WindowError> open(const WindowOptions& options);

  Window(Window&& other) noexcept;
  Window& operator=(Window&& other) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Makes an OpenGL 4.5 core context on the window and leaves it current.
  [[nodiscard]] std::expected<void, WindowError> create_gl_context();
  [[nodiscard]] bool has_gl_context() const noexcept { return gl_ != nullptr; }
  // Makes the window's context current on the calling thread.
  bool make_current() const noexcept;
  void swap() const noexcept;
  // Whether `present` can show part of the back buffer and leave it as it was: then
  // the back buffer keeps the last frame and a frame need only draw what changed.
  // Otherwise `present` swaps, after which the back buffer's pixels are unknown.
  [[nodiscard]] bool keeps_back_buffer() const noexcept { return sub_buffer_ != nullptr; }
  // Shows these boxes of the back buffer where it is kept, and swaps otherwise. A
  // kept back buffer takes a new size of the window only at a swap; false when a box
  // lay outside it and was not shown.
  [[nodiscard]] bool present(std::span<const PixelRect> boxes) const noexcept;

  void show() const noexcept;
  // 8-bit RGBA rows from the top with straight alpha; nothing when the size and the
  // bytes disagree.
  void set_icon(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) const noexcept;
  [[nodiscard]] PixelSize size() const noexcept;           // logical pixels (points)
  [[nodiscard]] PixelSize drawable_size() const noexcept;  // framebuffer pixels
  // Drawable width over window width; 1 when the window has no size yet.
  [[nodiscard]] float pixels_per_point() const noexcept;
  // The pointer relative to the window's top-left corner, also outside it; none
  // when it cannot be read. On X11 asked of the server, since SDL's own idea of the
  // window's position misses moves made by a window manager's maximise.
  [[nodiscard]] std::optional<WindowPoint> pointer() const noexcept;
  [[nodiscard]] bool is_maximized() const noexcept;
  [[nodiscard]] bool is_fullscreen() const noexcept;
  [[nodiscard]] bool has_focus() const noexcept;
  void set_decorations(bool on) const noexcept;
  void maximize() const noexcept;
  void minimize() const noexcept;
  void restore() const noexcept;
  // Replaces the areas the hit test answers from, installing the test at the first
  // call; false when SDL cannot hit-test this window (the areas are then unused).
  // Never installed on X11: there a press SDL takes starts the window manager's move
  // at once, and openbox, handed a click already released, keeps moving the window
  // until the next press; the frame's own drags call `begin_drag` instead.
  bool set_hit_areas(WindowHitAreas areas);
  // Moves the window (no direction) or resizes it from the grip `direction` while the
  // primary button stays down since it went down at (press_x, press_y) in window
  // points. The window manager does it on X11 when it offers _NET_WM_MOVERESIZE;
  // otherwise the window follows the global pointer through `follow_pointer`.
  void begin_drag(std::optional<int> direction, float press_x, float press_y);
  // Carries on a drag that follows the pointer; false once the button is up.
  bool follow_pointer();
  [[nodiscard]] bool follows_pointer() const noexcept { return drag_.has_value(); }
  // Called for SDL_WINDOWEVENT_HIT_TEST: SDL took a press, which the window manager
  // now handles, so a double click on the drag area is noticed here.
  void note_hit_test_press(std::uint32_t timestamp_ms) noexcept;
  // True once after the hit test saw a second press on the drag area within the
  // double-click time and a few pixels of the first.
  [[nodiscard]] bool take_maximize_toggle() noexcept;

  [[nodiscard]] SDL_Window* sdl_window() const noexcept { return window_; }
  [[nodiscard]] SDL_GLContext gl_context() const noexcept { return gl_; }
  [[nodiscard]] std::uint32_t id() const noexcept;

 private:
  Window() = default;
  void release() noexcept;

  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  std::unique_ptr<HitTestState> hit_;
  std::unique_ptr<detail::SubBufferCopy> sub_buffer_;
  struct PointerDrag {
    std::optional<int> direction;
    int pointer_x = 0, pointer_y = 0;  // global, at the press
    WindowRect start;
  };
  std::optional<PointerDrag> drag_;
};

// Gathers the waiting events into `out` (appended). With no event waiting it first
// waits: without end for `std::nullopt`, not at all for zero, else at most
// `timeout`. Repaint requests come back as events too (see `is_repaint_request`);
// with `wake_on_request` false they are dropped and the wait goes on until the
// time-out or another event.
void wait_for_events(std::optional<std::chrono::nanoseconds> timeout, std::vector<SDL_Event>& out,
                     bool wake_on_request = true);

// Whether a request to end the program (SIGTERM or SIGINT, the last window's close)
// waits in the queue; it stays there for the frame loop. False while SDL's events
// are not running. UI thread only: it pumps the queue.
[[nodiscard]] bool quit_requested() noexcept;

// Whether that request came from a termination signal (SIGTERM or SIGINT: a logout,
// a shutdown, `kill`, Ctrl+C) rather than from the window, since the window opened:
// no one may be there to answer a question then. Stays true; safe from any thread.
[[nodiscard]] bool termination_requested() noexcept;

// Wakes `wait_for_events` with a repaint request; safe from any thread, a no-op
// before the first window is opened.
void request_repaint() noexcept;
[[nodiscard]] bool is_repaint_request(const SDL_Event& event) noexcept;

// The system clipboard as UTF-8 text; empty when it holds no text.
[[nodiscard]] std::string clipboard_text();
void set_clipboard_text(std::string_view text);

}  // namespace quarn::platform
