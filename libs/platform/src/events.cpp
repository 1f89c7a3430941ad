// Waiting for events, and repaint requests from other threads.
#include "events.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "quarn/platform/audio_device.hpp"
#include "quarn/platform/window.hpp"
#include "window/server_clicks.hpp"

namespace quarn::platform {
namespace {

// (Uint32)-1 until SDL's events are running.
std::atomic<Uint32> g_repaint_type{std::numeric_limits<Uint32>::max()};
// One waiting request is enough to wake the loop; more would only fill SDL's queue.
std::atomic<bool> g_repaint_pending{false};

int wait_ms(std::chrono::nanoseconds timeout) {
  // Rounded up so a wait never ends just before its deadline and spins once more.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max()));
}

}  // namespace

namespace detail {

void register_repaint_event() noexcept {
  const Uint32 type = SDL_RegisterEvents(1);
  if (type != std::numeric_limits<Uint32>::max()) g_repaint_type.store(type, std::memory_order_release);
}

}  // namespace detail

void request_repaint() noexcept {
  const Uint32 type = g_repaint_type.load(std::memory_order_acquire);
  if (type == std::numeric_limits<Uint32>::max()) return;
  if (g_repaint_pending.exchange(true, std::memory_order_acq_rel)) return;
  SDL_Event event{};
  event.type = type;
  if (SDL_PushEvent(&event) != 1) g_repaint_pending.store(false, std::memory_order_release);
}

bool quit_requested() noexcept {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  SDL_PumpEvents();  // turns a caught SIGTERM into its quit event
  return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

bool is_repaint_request(const SDL_Event& event) noexcept {
  return event.type == g_repaint_type.load(std::memory_order_acquire);
}

namespace {

void keep(SDL_Event& event, std::vector<SDL_Event>& out) {
  if (detail::take_server_press(event)) out.push_back(event);
}

void gather_events(std::optional<std::chrono::nanoseconds> timeout, std::vector<SDL_Event>& out) {
  SDL_Event event;
  const std::size_t before = out.size();
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::nanoseconds(0));
  // An X event that SDL handed over is dropped, so a wait that got only one waits on
  // for the rest of its time.
  for (;;) {
    while (SDL_PollEvent(&event)) keep(event, out);
    if (out.size() != before) break;
    int got = 0;
    if (!timeout) {
      got = SDL_WaitEvent(&event);
    } else if (const auto left = deadline - std::chrono::steady_clock::now(); left.count() > 0) {
      got = SDL_WaitEventTimeout(&event, wait_ms(left));
    }
    if (!got) break;
    keep(event, out);
  }
  for (std::size_t i = before; i < out.size(); ++i) {
    if (is_repaint_request(out[i])) g_repaint_pending.store(false, std::memory_order_release);
    dispatch_audio_device_event(out[i]);
  }
}

}  // namespace

void wait_for_events(std::optional<std::chrono::nanoseconds> timeout, std::vector<SDL_Event>& out,
                     bool wake_on_request) {
  const std::size_t before = out.size();
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::nanoseconds> left = timeout;
  for (;;) {
    gather_events(left, out);
    if (wake_on_request || !timeout) return;
    std::size_t kept = before;
    for (std::size_t i = before; i < out.size(); ++i)
      if (!is_repaint_request(out[i])) out[kept++] = out[i];
    out.resize(kept);
    if (out.size() > before) return;
    left = *timeout - (std::chrono::steady_clock::now() - started);
    if (left->count() <= 0) return;
  }
}

std::string clipboard_text() {
  if (!SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string copy(text);
  SDL_free(text);
  return copy;
}

void set_clipboard_text(std::string_view text) { SDL_SetClipboardText(std::string(text).c_str()); }

}  // namespace quarn::platform
