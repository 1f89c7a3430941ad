#pragma once
// The keyboard as the toolkit and the shortcuts see it. Dear ImGui 1.86 reads each
// key's state once a frame, and its SDL binding takes the modifiers from SDL's state
// when the event is handled rather than from the event: a key pressed and released in
// one frame never reaches a text field, and a Ctrl let go in the same frame turns
// Ctrl+A into a plain A. Here a frame takes the keyboard's events in their order up to
// and including one key press, with the text that press typed; the rest wait, in
// order, for the next frames. Every tap is then seen down in one frame and up in a
// later one, with the modifiers its own events carried.

#include <deque>
#include <vector>

#include <SDL.h>

namespace quarn::ui {

class KeyFeed {
 public:
  // Takes the key and text events out of `events` (the frame's, in their order) and
  // puts back first those this frame takes: the ones that waited, then new ones.
  void frame(std::vector<SDL_Event>& events);

  // Events wait for later frames: the caller asks for the next frame at once.
  [[nodiscard]] bool pending() const noexcept { return !waiting_.empty(); }

 private:
  std::deque<SDL_Event> waiting_;
};

// One key event into the toolkit: the key's state, and the modifiers as the event
// carried them (SDL's state may already be that of later events).
void give_key_to_toolkit(const SDL_KeyboardEvent& key);

}  // namespace quarn::ui
