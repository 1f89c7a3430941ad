// _NET_WM_MOVERESIZE sent from the frame's own drags: only once the pointer has moved
// with the button held, so that a click or a double click never reaches the window
// manager (openbox, handed a press that is already released, keeps moving the window
// until the next click).
#include "x11_moveresize.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <SDL_syswm.h>

namespace quarn::platform::detail {
namespace {

// _NET_WM_MOVERESIZE actions.
constexpr long kSizeTopLeft = 0, kSizeTop = 1, kSizeTopRight = 2, kSizeRight = 3, kSizeBottomRight = 4, kSizeBottom = 5,
               kSizeBottomLeft = 6, kSizeLeft = 7, kMove = 8;

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

std::optional<X11Window> x11_window(SDL_Window* window) noexcept {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return X11Window{info.info.x11.display, info.info.x11.window};
}

long action_for(std::optional<int> direction) {
  if (!direction) return kMove;
  switch (*direction) {
    case 0: return kSizeTop;
    case 1: return kSizeBottom;
    case 2: return kSizeRight;
    case 3: return kSizeLeft;
    case 4: return kSizeTopRight;
    case 5: return kSizeBottomRight;
    case 6: return kSizeTopLeft;
    default: return kSizeBottomLeft;
  }
}

bool offers_moveresize(Display* display) {
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
  const Atom wanted = XInternAtom(display, "_NET_WM_MOVERESIZE", True);
  if (supported == None || wanted == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success)
    return false;
  bool found = false;
  if (data && type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

}  // namespace

bool is_x11_window(SDL_Window* window) noexcept { return x11_window(window).has_value(); }

std::optional<X11Pointer> x11_pointer(SDL_Window* window) noexcept {
  const auto target = x11_window(window);
  if (!target) return std::nullopt;
  ::Window root = 0, child = 0;
  X11Pointer p;
  unsigned mask = 0;
  if (!XQueryPointer(target->display, target->window, &root, &child, &p.root_x, &p.root_y, &p.x, &p.y, &mask))
    return std::nullopt;
  p.primary_down = (mask & Button1Mask) != 0;
  return p;
}

WmDrag x11_begin_moveresize(SDL_Window* window, std::optional<int> direction, int press_x, int press_y) {
  const auto target = x11_window(window);
  if (!target || !offers_moveresize(target->display)) return WmDrag::unavailable;
  Display* display = target->display;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, target->window, &root, &child, &root_x, &root_y, &x, &y, &mask))
    return WmDrag::unavailable;
  if ((mask & Button1Mask) == 0) return WmDrag::button_up;
  int press_root_x = 0, press_root_y = 0;
  (void)XTranslateCoordinates(display, target->window, root, press_x, press_y, &press_root_x, &press_root_y, &child);

  // The release goes to the window manager now; SDL would otherwise hold the button
  // down and drop the next press as a repeat.
  XEvent release{};
  release.xbutton.type = ButtonRelease;
  release.xbutton.display = display;
  release.xbutton.window = target->window;
  release.xbutton.root = root;
  release.xbutton.time = CurrentTime;
  release.xbutton.x = x;
  release.xbutton.y = y;
  release.xbutton.x_root = root_x;
  release.xbutton.y_root = root_y;
  release.xbutton.state = mask;
  release.xbutton.button = Button1;
  release.xbutton.same_screen = True;
  XSendEvent(display, target->window, False, NoEventMask, &release);
  // The window manager can only grab the pointer once we let it go.
  XUngrabPointer(display, CurrentTime);

  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = target->window;
  request.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  request.xclient.format = 32;
  // Measured from the press, so the window also takes the travel that made this a drag.
  request.xclient.data.l[0] = press_root_x;
  request.xclient.data.l[1] = press_root_y;
  request.xclient.data.l[2] = action_for(direction);
  request.xclient.data.l[3] = Button1;
  request.xclient.data.l[4] = 1;  // a normal application
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(display);
  return WmDrag::started;
}

}  // namespace quarn::platform::detail
