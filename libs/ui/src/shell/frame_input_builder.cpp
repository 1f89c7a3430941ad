#include "quarn/ui/shell/frame_input_builder.hpp"

#include <utility>

#include "quarn/ui/sdl_keys.hpp"

namespace quarn::ui {

FrameInputBuilder::FrameInputBuilder(Uint16 modifiers) : modifiers_(modifiers) {}

void FrameInputBuilder::add(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // SDL's mod field already holds the change this event makes.
      modifiers_ = event.key.keysym.mod;
      if (auto key = key_event_from_sdl(event.key)) {
        if (key->pressed) modifiers_at_press_ = modifiers_;
        input_.keys.events.push_back(*key);
      }
      break;
    case SDL_TEXTINPUT: input_.text += event.text.text; break;
    case SDL_MOUSEMOTION:
      last_pointer_ = PointerPos{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)};
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) input_.close_requested = true;
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) last_pointer_.reset();
      break;
    case SDL_QUIT: input_.close_requested = true; break;
    case SDL_DROPFILE:
      if (event.drop.file) {
        input_.dropped_files.push_back(DroppedFile{
            .path = std::filesystem::path(event.drop.file),
            .pointer = pointer_at_drop ? pointer_at_drop() : last_pointer_,
        });
      }
      break;
    default: break;
  }
}

FrameInput FrameInputBuilder::finish() {
  // Events wait while a frame is idle, so a quick Ctrl+Z can arrive whole, Ctrl
  // released included: the combination is the one held when the key went down.
  input_.keys.modifiers = modifiers_from_sdl(modifiers_at_press_.value_or(modifiers_));
  modifiers_at_press_.reset();
  FrameInput out = std::move(input_);
  input_ = FrameInput{};
  return out;
}

}  // namespace quarn::ui
