// The SDL window and its OpenGL context.
#include "quarn/platform/window.hpp"

#include <mutex>
#include <utility>

#include "events.hpp"
#include "hit_test_state.hpp"
#include "server_clicks.hpp"
#include "sub_buffer.hpp"

namespace quarn::platform {
namespace {

// The first call does the work, and callers arriving meanwhile wait for it. The outcome lasts as
// long as the process: a failed start is not tried again, and later calls return the same message.
[[nodiscard]] std::expected<void, WindowError> start_sdl() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    // SDL would otherwise turn the compositor off for the whole desktop.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      failure = std::string("SDL video could not start: ") + SDL_GetError();
      return;
    }
    detail::register_repaint_event();
    detail::watch_termination_signals();
    detail::watch_server_presses();
  });
  if (!failure.empty()) return std::unexpected(WindowError(failure));
  return {};
}

}  // namespace

std::expected<Window, WindowError> Window::open(const WindowOptions& options) {
  if (auto ok = start_sdl(); !ok) return std::unexpected(ok.error());
  // SDL keeps these attributes globally and reads them when the window and the context are made,
  // so they have to be set before SDL_CreateWindow; create_gl_context() relies on the same values
  // later.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  if (options.maximized) flags |= SDL_WINDOW_MAXIMIZED;
  Window w;
  w.window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                               options.height, flags);
  if (!w.window_) return std::unexpected(WindowError(std::string("The window could not be opened: ") + SDL_GetError()));
  SDL_SetWindowMinimumSize(w.window_, options.min_width, options.min_height);
  return w;
}

// Takes tightly packed RGBA: a 16 by 16 icon needs exactly 1024 bytes. An empty image or a wrong
// length leaves the icon as it was, without an error.
void Window::set_icon(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) const noexcept {
  const std::size_t bytes = std::size_t{width} * height * 4;
  if (bytes == 0 || rgba.size() != bytes) return;
  // SDL only reads the pixels while setting the icon.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()),
                                                         static_cast<int>(width), static_cast<int>(height), 32,
                                                         static_cast<int>(width * 4), SDL_PIXELFORMAT_RGBA32);
  if (icon) {
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }
}

// The raw handles are exchanged for null so that the emptied window's release() does nothing.
// drag_ is exchanged too, because moving an optional leaves the source still holding a value.
Window::Window(Window&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)),
      gl_(std::exchange(other.gl_, nullptr)),
      hit_(std::move(other.hit_)),
      sub_buffer_(std::move(other.sub_buffer_)),
      drag_(std::exchange(other.drag_, std::nullopt)) {}

Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    release();
    window_ = std::exchange(other.window_, nullptr);
    gl_ = std::exchange(other.gl_, nullptr);
    hit_ = std::move(other.hit_);
    sub_buffer_ = std::move(other.sub_buffer_);
    drag_ = std::exchange(other.drag_, std::nullopt);
  }
  return *this;
}

Window::~Window() { release(); }

// Goes in order of dependence: the library handle, then the context, unbound before it is deleted,
// then the window. The handles end up null, so a second call does nothing.
void Window::release() noexcept {
  sub_buffer_.reset();
  if (gl_) {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(gl_);
    gl_ = nullptr;
  }
  if (window_) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
}

// A second call succeeds without doing anything. Every failure leaves gl_ null, so the call can be
// repeated.
std::expected<void, WindowError> Window::create_gl_context() {
  if (gl_) return {};
  gl_ = SDL_GL_CreateContext(window_);
  if (!gl_) {
    return std::unexpected(
        WindowError(std::string("No OpenGL 4.5 core context could be made on the window: ") + SDL_GetError()));
  }
  if (SDL_GL_MakeCurrent(window_, gl_) != 0) {
    // Copied out before the context is deleted, since that SDL call may replace the error text.
    std::string why = std::string("The window's OpenGL context could not be made current: ") + SDL_GetError();
    SDL_GL_DeleteContext(gl_);
    gl_ = nullptr;
    return std::unexpected(WindowError(std::move(why)));
  }
  // Frames are paced by the event wait and the repaint answer, not by the display.
  SDL_GL_SetSwapInterval(0);
  // find() asks about the context current on this thread, so it has to follow SDL_GL_MakeCurrent.
  // Null here makes present() swap whole frames.
  sub_buffer_ = detail::SubBufferCopy::find();
  return {};
}

// Without the gl_ test, a null context would make SDL unbind the current one and report success.
bool Window::make_current() const noexcept { return gl_ && SDL_GL_MakeCurrent(window_, gl_) == 0; }

void Window::swap() const noexcept { SDL_GL_SwapWindow(window_); }

// With a sub-buffer copy only the boxes are shown, and false says that they may not all have been.
// Without one the boxes are ignored and the whole back buffer is swapped.
bool Window::present(std::span<const PixelRect> boxes) const noexcept {
  if (sub_buffer_) return sub_buffer_->show(boxes);
  swap();
  return true;
}

void Window::show() const noexcept { SDL_ShowWindow(window_); }

PixelSize Window::size() const noexcept {
  PixelSize s;
  SDL_GetWindowSize(window_, &s.width, &s.height);
  return s;
}

PixelSize Window::drawable_size() const noexcept {
  PixelSize s;
  SDL_GL_GetDrawableSize(window_, &s.width, &s.height);
  return s;
}

// A drawable 1600 pixels wide on a window 800 points wide gives 2.0. Only the widths count, and a
// width of zero gives 1.0 instead of a division by zero.
float Window::pixels_per_point() const noexcept {
  const PixelSize points = size();
  const PixelSize pixels = drawable_size();
  if (points.width <= 0 || pixels.width <= 0) return 1.0f;
  return static_cast<float>(pixels.width) / static_cast<float>(points.width);
}

bool Window::is_maximized() const noexcept { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }

// SDL's desktop fullscreen flag contains this bit, so both kinds of fullscreen answer true.
bool Window::is_fullscreen() const noexcept { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

bool Window::has_focus() const noexcept { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0; }

void Window::set_decorations(bool on) const noexcept { SDL_SetWindowBordered(window_, on ? SDL_TRUE : SDL_FALSE); }

void Window::maximize() const noexcept { SDL_MaximizeWindow(window_); }

void Window::minimize() const noexcept { SDL_MinimizeWindow(window_); }

void Window::restore() const noexcept { SDL_RestoreWindow(window_); }

std::uint32_t Window::id() const noexcept { return SDL_GetWindowID(window_); }

}  // namespace quarn::platform
