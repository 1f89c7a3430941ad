#pragma once
// The pointer buttons as the toolkit sees them. Dear ImGui 1.86 takes one state per
// button and frame and keeps no queue of events, so a press and its release that
// arrive in the same frame would leave nothing to see (or, through its SDL binding,
// a state read from SDL that misses events a driver adds). Here each button changes
// at most once a frame: a later change waits for the next frame, so every click is
// seen down for at least one frame and up again after it.

#include <array>
#include <cstddef>
#include <deque>
#include <span>

#include <SDL.h>

namespace quarn::ui {

// The toolkit's five buttons: left, right, middle, then the two side buttons.
inline constexpr std::size_t kPointerButtons = 5;

class MouseButtonFeed {
 public:
  using States = std::array<bool, kPointerButtons>;

  // One frame: the frame's events in their order and the buttons SDL holds down
  // now (a button down without any event this frame follows SDL, so a release the
  // window never saw does not hold it down for ever). Returns the frame's states.
  States frame(std::span<const SDL_Event> events, States sdl_down);

  // Changes wait for later frames: the caller asks for the next frame at once.
  [[nodiscard]] bool pending() const noexcept;

  // SDL's count of successive clicks for the press the last frame applied, per button
  // (0: no press that frame). SDL counts from the events' own times; spreading the
  // changes over frames would otherwise stretch a quick double click past the
  // toolkit's limit whenever frames are slow.
  [[nodiscard]] const std::array<Uint8, kPointerButtons>& press_clicks() const noexcept { return clicks_; }

 private:
  struct Change {
    bool down = false;
    Uint8 clicks = 0;
  };
  States down_{};
  std::array<Uint8, kPointerButtons> clicks_{};
  std::array<std::deque<Change>, kPointerButtons> queued_;
};

// The toolkit's index of an SDL button, or kPointerButtons for none of the five.
std::size_t toolkit_button(Uint8 sdl_button) noexcept;

// The buttons SDL holds down, from SDL_GetMouseState's mask.
MouseButtonFeed::States sdl_buttons_down(Uint32 mask) noexcept;

}  // namespace quarn::ui
