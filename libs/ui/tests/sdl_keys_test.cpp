/*
 * Checks the step from SDL input to the core's key types, from single key codes through modifier
 * bits to a whole key-down event that is run through the default keymap.
 */
#include "quarn/ui/sdl_keys.hpp"

#include <gtest/gtest.h>

namespace quarn::ui {
namespace {

using core::Key;

TEST(SdlKeys, KeysOntoOurList) {
  const std::pair<SDL_Keycode, Key> cases[] = {
      {SDLK_a, Key::A},
      {SDLK_z, Key::Z},
      {SDLK_0, Key::Num0},
      {SDLK_9, Key::Num9},
      {SDLK_F1, Key::F1},
      {SDLK_F11, Key::F11},
      {SDLK_F12, Key::F12},
      {SDLK_F13, Key::F13},
      {SDLK_F24, Key::F24},
      {SDLK_LEFT, Key::ArrowLeft},
      {SDLK_BACKSLASH, Key::Backslash},
      {SDLK_KP_ENTER, Key::Enter},
      {SDLK_EQUALS, Key::Equals},
      {SDLK_PAGEDOWN, Key::PageDown},
      {SDLK_KP_0, Key::Num0},
  };
  for (const auto& [code, key] : cases) EXPECT_EQ(key_from_sdl(code), key) << code;
  // Modifier and lock keys have no entry of their own; they give nullopt rather than some fallback
  // key.
  EXPECT_EQ(key_from_sdl(SDLK_LSHIFT), std::nullopt);
  EXPECT_EQ(key_from_sdl(SDLK_CAPSLOCK), std::nullopt);
}

TEST(SdlKeys, CtrlIsAlsoTheCommandModifier) {
  const auto m = modifiers_from_sdl(KMOD_LCTRL | KMOD_RSHIFT);
  EXPECT_TRUE(m.ctrl && m.command && m.shift);
  EXPECT_FALSE(m.alt || m.mac_cmd);
  // The GUI key sets none of ctrl, command or mac_cmd, so of this pair just the right Alt shows.
  const auto gui = modifiers_from_sdl(KMOD_LGUI | KMOD_RALT);
  EXPECT_TRUE(gui.alt);
  EXPECT_FALSE(gui.command || gui.ctrl || gui.mac_cmd);
}

TEST(SdlKeys, RepeatedKeyDownTriggersTheDefaultUndo) {
  SDL_KeyboardEvent e{};
  e.type = SDL_KEYDOWN;
  e.repeat = 1;
  e.keysym.sym = SDLK_z;
  e.keysym.mod = KMOD_RCTRL;
  const auto event = key_event_from_sdl(e);
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->pressed && event->repeat);
  // The event has repeat set, so a held Ctrl+Z still has to yield Undo.
  const auto actions = core::default_keymap().triggered_actions({{*event}, event->modifiers});
  EXPECT_EQ(actions, (std::vector{core::ShortcutAction::Undo}));
}

}  // namespace
}  // namespace quarn::ui
