#pragma once
// Turns the SDL events of one frame into the application's frame input.

#include <functional>
#include <optional>

#include <SDL.h>

#include "quarn/ui/shell/frame_input.hpp"

namespace quarn::ui {

class FrameInputBuilder {
 public:
  // `modifiers` are the ones held when the frame starts (SDL's key state); key
  // events update them as they arrive, so events a test adds carry their own.
  explicit FrameInputBuilder(Uint16 modifiers = KMOD_NONE);

  // Where the pointer is when a file is dropped; the last motion seen when unset.
  std::function<std::optional<PointerPos>()> pointer_at_drop;

  void add(const SDL_Event& event);
  // The input gathered so far; the builder is left empty.
  [[nodiscard]] FrameInput finish();

 private:
  FrameInput input_;
  Uint16 modifiers_;
  std::optional<Uint16> modifiers_at_press_;  // at the frame's last key press
  std::optional<PointerPos> last_pointer_;
};

}  // namespace quarn::ui
