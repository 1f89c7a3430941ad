#include "server_clicks.hpp"

#include <cstdlib>
#include <optional>

#include <X11/Xlib.h>

#include <SDL_syswm.h>

#include "quarn/platform/click_count.hpp"

namespace quarn::platform::detail {
namespace {

struct ServerPress {
  Uint8 button = 0;
  std::uint32_t ms = 0;
  int x = 0, y = 0;
};

// The press an X event made, in SDL's button numbers; none for any other event and
// for the wheel, which X sends as buttons 4 to 7.
std::optional<ServerPress> server_press(const SDL_SysWMmsg* msg) noexcept {
  if (msg == nullptr || msg->subsystem != SDL_SYSWM_X11 || msg->msg.x11.event.type != ButtonPress) return std::nullopt;
  const XButtonEvent& b = msg->msg.x11.event.xbutton;
  Uint8 button = 0;
  switch (b.button) {
    case Button1: button = SDL_BUTTON_LEFT; break;
    case Button2: button = SDL_BUTTON_MIDDLE; break;
    case Button3: button = SDL_BUTTON_RIGHT; break;
    case 8: button = SDL_BUTTON_X1; break;
    case 9: button = SDL_BUTTON_X2; break;
    default: return std::nullopt;
  }
  return ServerPress{button, static_cast<std::uint32_t>(b.time), b.x, b.y};
}

int hint_or(const char* name, int fallback) noexcept {
  const char* value = SDL_GetHint(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// SDL's own limits (500 ms, 32 pixels unless a hint says otherwise), read at the first
// press, after the shell set its hints.
ClickCounter& counter() noexcept {
  static ClickCounter c(static_cast<std::uint32_t>(hint_or(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, 500)),
                        hint_or(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, 32));
  return c;
}

std::optional<ServerPress> g_pending;

}  // namespace

void watch_server_presses() noexcept { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

bool take_server_press(SDL_Event& event) noexcept {
  if (event.type == SDL_SYSWMEVENT) {
    if (auto press = server_press(event.syswm.msg)) g_pending = press;
    return false;
  }
  // SDL queues the X event just before the press it makes of it. A press without
  // one (a test's own, pushed straight into the queue) keeps SDL's count.
  if (event.type == SDL_MOUSEBUTTONDOWN && g_pending && g_pending->button == event.button.button) {
    event.button.clicks = counter().press(g_pending->button, g_pending->ms, g_pending->x, g_pending->y);
    g_pending.reset();
  }
  return true;
}

}  // namespace quarn::platform::detail
