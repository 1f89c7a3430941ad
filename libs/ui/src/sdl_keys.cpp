/*
 * Translates SDL keyboard events into the editor's own key events. key_event_from_sdl joins the
 * results of the key and modifier lookups, and a key with no counterpart gives no event at all.
 * Runs of keys are mapped by offset, which relies on the Key values being consecutive within each
 * run.
 */
#include "quarn/ui/sdl_keys.hpp"

namespace quarn::ui {

using core::Key;

std::optional<Key> key_from_sdl(SDL_Keycode code) noexcept {
  // SDLK_c is 2 past SDLK_a, so it becomes Key::A + 2.
  if (code >= SDLK_a && code <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (code - SDLK_a));
  if (code >= SDLK_0 && code <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (code - SDLK_0));
  // SDL numbers keypad 0 after keypad 9, so it cannot join this run and has its own case below.
  if (code >= SDLK_KP_1 && code <= SDLK_KP_9) {
    return static_cast<Key>(static_cast<int>(Key::Num1) + (code - SDLK_KP_1));
  }
  if (code >= SDLK_F1 && code <= SDLK_F11) return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
  // SDL numbers F13 to F24 apart from F1 to F12, hence a second range; F12 is in the switch.
  if (code >= SDLK_F13 && code <= SDLK_F24) return static_cast<Key>(static_cast<int>(Key::F13) + (code - SDLK_F13));
  switch (code) {
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_BACKSPACE: return Key::Backspace;
    // Keypad keys share the value of their main counterpart, so a shortcut cannot tell the two
    // apart.
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_SLASH:
    case SDLK_KP_DIVIDE: return Key::Slash;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_PERIOD:
    case SDLK_KP_PERIOD: return Key::Period;
    case SDLK_EQUALS:
    case SDLK_KP_EQUALS: return Key::Equals;
    case SDLK_F12: return Key::F12;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_QUOTE: return Key::Quote;
    case SDLK_LEFTBRACKET: return Key::OpenBracket;
    case SDLK_RIGHTBRACKET: return Key::CloseBracket;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_KP_0: return Key::Num0;
    default: return std::nullopt;
  }
}

core::KeyModifiers modifiers_from_sdl(Uint16 mod) noexcept {
  core::KeyModifiers m;
  // Each SDL mask covers the left and the right key.
  m.alt = (mod & KMOD_ALT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  // Command follows Ctrl; the GUI key is not consulted.
  m.command = m.ctrl;
  return m;
}

std::optional<core::KeyEvent> key_event_from_sdl(const SDL_KeyboardEvent& event) noexcept {
  const auto key = key_from_sdl(event.keysym.sym);
  if (!key) return std::nullopt;
  // Anything other than a key-down event counts as a release.
  return core::KeyEvent{*key, event.type == SDL_KEYDOWN, event.repeat != 0, modifiers_from_sdl(event.keysym.mod)};
}

}  // namespace quarn::ui
