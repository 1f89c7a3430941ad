#include "sub_buffer.hpp"

#include <cstring>
#include <string_view>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <SDL.h>

namespace quarn::platform::detail {

namespace {

bool names_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  for (std::string_view rest(list); !rest.empty();) {
    const std::size_t end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// Set by the trap while a copy is checked; the UI thread alone copies.
int g_refused = 0;

int trap(Display* /*display*/, XErrorEvent* error) {
  g_refused = error->error_code;
  return 0;
}

template <class F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}

}  // namespace

std::unique_ptr<SubBufferCopy> SubBufferCopy::find() noexcept {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return nullptr;
  // SDL's X11 GL goes through GLX in the library it loaded; on EGL that library is
  // not loaded, and nothing here is asked of EGL's loader, which hands out stand-ins
  // for any name.
  void* library = ::dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return nullptr;
  std::unique_ptr<SubBufferCopy> found(new SubBufferCopy);
  found->library_ = library;
  const auto current_context = symbol<void* (*)()>(library, "glXGetCurrentContext");
  const auto extensions = symbol<const char* (*)(void*, int)>(library, "glXQueryExtensionsString");
  const auto proc = symbol<void* (*)(const unsigned char*)>(library, "glXGetProcAddressARB");
  found->current_display_ = symbol<void* (*)()>(library, "glXGetCurrentDisplay");
  found->current_drawable_ = symbol<unsigned long (*)()>(library, "glXGetCurrentDrawable");
  if (!current_context || !extensions || !proc || !found->current_display_ || !found->current_drawable_) return nullptr;
  if (current_context() == nullptr) return nullptr;
  void* display = found->current_display_();
  if (display == nullptr || found->current_drawable_() == 0) return nullptr;
  if (!names_extension(extensions(display, XDefaultScreen(static_cast<Display*>(display))), "GLX_MESA_copy_sub_buffer"))
    return nullptr;
  found->copy_ = reinterpret_cast<void (*)(void*, unsigned long, int, int, int, int)>(
      proc(reinterpret_cast<const unsigned char*>("glXCopySubBufferMESA")));
  if (found->copy_ == nullptr) return nullptr;
  return found;
}

SubBufferCopy::~SubBufferCopy() {
  if (library_ != nullptr) ::dlclose(library_);
}

bool SubBufferCopy::show(std::span<const PixelRect> boxes) const noexcept {
  auto* display = static_cast<Display*>(current_display_());
  const unsigned long drawable = current_drawable_();
  if (display == nullptr || drawable == 0) return false;
  // Xlib's own handler ends the program at an error, and the copy's can come from a
  // resize the server made before the next swap: trapped here, it costs that frame.
  // The first sync leaves earlier requests' errors to the handler they were meant for.
  XSync(display, False);
  g_refused = 0;
  const auto previous = XSetErrorHandler(&trap);
  for (const PixelRect& b : boxes)
    if (b.width > 0 && b.height > 0) copy_(display, drawable, b.x, b.y, b.width, b.height);
  XSync(display, False);
  XSetErrorHandler(previous);
  return g_refused == 0;
}

}  // namespace quarn::platform::detail
