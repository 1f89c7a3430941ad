#include "quarn/ui/shell/key_feed.hpp"

#include <iterator>

#include <imgui.h>

namespace quarn::ui {
namespace {

// Past this many waiting events the input is a flood (a stuck key, a driver gone
// wild): they all go at once, as without the feed, so that none is kept for long.
constexpr std::size_t kMaxWaiting = 256;

bool is_key(const SDL_Event& e) noexcept { return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP; }

}  // namespace

void KeyFeed::frame(std::vector<SDL_Event>& events) {
  std::vector<SDL_Event> others;
  for (const SDL_Event& e : events) {
    if (is_key(e) || e.type == SDL_TEXTINPUT)
      waiting_.push_back(e);
    else
      others.push_back(e);
  }
  events.clear();
  const bool flood = waiting_.size() > kMaxWaiting;
  bool pressed = false;
  while (!waiting_.empty()) {
    const SDL_Event& e = waiting_.front();
    if (is_key(e)) {
      if (pressed && !flood) break;
      pressed = e.type == SDL_KEYDOWN;
    }
    events.push_back(e);
    waiting_.pop_front();
  }
  events.insert(events.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
}

void give_key_to_toolkit(const SDL_KeyboardEvent& key) {
  ImGuiIO& io = ImGui::GetIO();
  const int code = key.keysym.scancode;
  if (code >= 0 && code < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[code] = key.type == SDL_KEYDOWN;
  const Uint16 mod = key.keysym.mod;
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
}

}  // namespace quarn::ui
