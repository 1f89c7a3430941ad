#include "quarn/ui/shell/mouse_buttons.hpp"

namespace quarn::ui {
namespace {

// More changes than this in one frame are a stuck device or a flood; the oldest go.
constexpr std::size_t kMaxQueued = 16;

}  // namespace

std::size_t toolkit_button(Uint8 sdl_button) noexcept {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return kPointerButtons;
  }
}

MouseButtonFeed::States sdl_buttons_down(Uint32 mask) noexcept {
  return {(mask & SDL_BUTTON_LMASK) != 0, (mask & SDL_BUTTON_RMASK) != 0, (mask & SDL_BUTTON_MMASK) != 0,
          (mask & SDL_BUTTON_X1MASK) != 0, (mask & SDL_BUTTON_X2MASK) != 0};
}

MouseButtonFeed::States MouseButtonFeed::frame(std::span<const SDL_Event> events, States sdl_down) {
  std::array<bool, kPointerButtons> touched{};
  for (const SDL_Event& e : events) {
    if (e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) continue;
    const std::size_t b = toolkit_button(e.button.button);
    if (b >= kPointerButtons) continue;
    touched[b] = true;
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    // A repeated state is no change: a driver holds a button by pressing it each frame.
    const bool last = queued_[b].empty() ? down_[b] : queued_[b].back().down;
    if (down == last) continue;
    if (queued_[b].size() == kMaxQueued) queued_[b].pop_front();
    queued_[b].push_back({down, down ? e.button.clicks : Uint8{0}});
  }
  clicks_ = {};
  for (std::size_t b = 0; b < kPointerButtons; ++b) {
    if (!queued_[b].empty()) {
      down_[b] = queued_[b].front().down;
      clicks_[b] = queued_[b].front().clicks;
      queued_[b].pop_front();
    } else if (!touched[b] && down_[b] && !sdl_down[b]) {
      down_[b] = false;
    }
  }
  return down_;
}

bool MouseButtonFeed::pending() const noexcept {
  for (const auto& q : queued_)
    if (!q.empty()) return true;
  return false;
}

}  // namespace quarn::ui
