#pragma once
// SDL keyboard events onto the keymap's key list and modifier flags.

#include <optional>

#include <SDL.h>

#include "quarn/core/input/keymap.hpp"

namespace quarn::ui {

// The key of an SDL key code; nullopt for keys the keymap does not know.
std::optional<core::Key> key_from_sdl(SDL_Keycode code) noexcept;

// Ctrl sets both `ctrl` and `command`, so the "Cmd" defaults work with Ctrl; the
// GUI (Super) key is never the command modifier on Linux.
core::KeyModifiers modifiers_from_sdl(Uint16 mod) noexcept;

// A key-down or key-up event (auto-repeat included) as a key event of the frame.
std::optional<core::KeyEvent> key_event_from_sdl(const SDL_KeyboardEvent& event) noexcept;

}  // namespace quarn::ui
