// SDL events of a frame become the application's frame input.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/input/keymap.hpp"
#include "quarn/ui/shell/frame_input_builder.hpp"
#include "quarn/ui/shell/repaint.hpp"

namespace {

using quarn::core::Key;
using quarn::ui::FrameInputBuilder;

// Builds a key event as SDL would deliver it. The modifier state is passed in by hand, so a test
// must give each event the state SDL reports with it: Ctrl going down already carries KMOD_LCTRL,
// Ctrl going up carries KMOD_NONE.
SDL_Event key(Uint32 type, SDL_Keycode code, Uint16 mod, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = code;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

TEST(FrameInput, KeysTextDropsAndClose) {
  FrameInputBuilder builder;
  builder.add(key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL));
  builder.add(key(SDL_KEYDOWN, SDLK_s, KMOD_LCTRL));
  builder.add(key(SDL_KEYDOWN, SDLK_s, KMOD_LCTRL, true));
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // SDL text input is UTF-8, so this is one character in two bytes, and it must reach input.text
  // unchanged.
  std::strcpy(text.text.text, "\xC3\xA9");
  builder.add(text);
  SDL_Event motion{};
  // The drop event below has no coordinates of its own. The builder gives it the last motion's
  // position, so this event has to be added before the drop.
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 40;
  motion.motion.y = 30;
  builder.add(motion);
  // The path lives in a stack array, so add() may read or copy it but must not free it.
  char file[] = "/tmp/clip one.mp4";
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = file;
  builder.add(drop);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  builder.add(quit);

  const auto input = builder.finish();
  ASSERT_EQ(input.keys.events.size(), 2u);  // Ctrl itself is not a key of the keymap
  EXPECT_EQ(input.keys.events[0].key, Key::S);
  EXPECT_TRUE(input.keys.events[0].modifiers.ctrl);
  // Ctrl sets two flags here, ctrl and command.
  EXPECT_TRUE(input.keys.events[0].modifiers.command);
  EXPECT_FALSE(input.keys.events[0].repeat);
  // A held key's repeat stays in the list as an event of its own, marked, so that readers can tell
  // it from the first press.
  EXPECT_TRUE(input.keys.events[1].repeat);
  EXPECT_TRUE(input.keys.modifiers.ctrl && input.keys.modifiers.command);
  EXPECT_EQ(input.text, "\xC3\xA9");
  ASSERT_EQ(input.dropped_files.size(), 1u);
  EXPECT_EQ(input.dropped_files[0].path, "/tmp/clip one.mp4");
  ASSERT_TRUE(input.dropped_files[0].pointer.has_value());
  EXPECT_EQ(*input.dropped_files[0].pointer, (quarn::ui::PointerPos{40, 30}));
  EXPECT_TRUE(input.close_requested);

  // The builder starts over; modifiers released in a frame are not held at its end.
  builder.add(key(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE));
  // This frame holds one release and no press, so its modifiers are the state after that release.
  const auto next = builder.finish();
  EXPECT_FALSE(next.close_requested);
  EXPECT_TRUE(next.dropped_files.empty());
  EXPECT_FALSE(next.keys.modifiers.ctrl);
}

TEST(FrameInput, ModifiersAreTheOnesHeldAtTheFramesLastKeyPress) {
  FrameInputBuilder builder;
  // A whole Ctrl+Z, Ctrl released before the frame ends, is still Ctrl+Z.
  builder.add(key(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL));
  // This is the frame's last press, so its KMOD_LCTRL decides the frame's modifiers; the two
  // releases after it change nothing.
  builder.add(key(SDL_KEYDOWN, SDLK_z, KMOD_LCTRL));
  builder.add(key(SDL_KEYUP, SDLK_z, KMOD_LCTRL));
  builder.add(key(SDL_KEYUP, SDLK_LCTRL, KMOD_NONE));
  const auto quick = builder.finish();
  EXPECT_TRUE(quick.keys.modifiers.ctrl && quick.keys.modifiers.command);
  EXPECT_EQ(quarn::core::default_keymap().triggered_actions(quick.keys),
            (std::vector{quarn::core::ShortcutAction::Undo}));

  // Shift pressed after the key counts only for the next press.
  builder.add(key(SDL_KEYDOWN, SDLK_z, KMOD_NONE));
  // A modifier going down does not count as a key press, so z with KMOD_NONE remains the last one
  // and Shift stays out of this frame.
  builder.add(key(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT));
  const auto plain = builder.finish();
  EXPECT_FALSE(plain.keys.modifiers.shift);

  // With no key pressed the frame ends with what is held then.
  builder.add(key(SDL_KEYUP, SDLK_z, KMOD_LSHIFT));
  EXPECT_TRUE(builder.finish().keys.modifiers.shift);
}

TEST(FrameInput, WindowCloseEventAndDropPointerQuery) {
  // The argument is the modifier state held before the first event. No key event follows, so the
  // Shift expected below can come from here alone.
  FrameInputBuilder builder(KMOD_LSHIFT);
  // Once set, this query answers for the pointer at a drop; an empty answer leaves the dropped
  // file without a position.
  builder.pointer_at_drop = [] { return std::optional<quarn::ui::PointerPos>(); };
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  // Closing the window asks for the same thing as SDL_QUIT in the first test.
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  builder.add(close);
  char file[] = "/media/a.wav";
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  drop.drop.file = file;
  builder.add(drop);
  const auto input = builder.finish();
  EXPECT_TRUE(input.close_requested);
  EXPECT_TRUE(input.keys.modifiers.shift);
  ASSERT_EQ(input.dropped_files.size(), 1u);
  EXPECT_FALSE(input.dropped_files[0].pointer.has_value());
}

TEST(Repaint, SoonerOfTwoAnswers) {
  using quarn::ui::Repaint;
  using std::chrono::milliseconds;
  // none() is the longest wait, so any timed answer beats it.
  EXPECT_EQ(Repaint::none().sooner(Repaint::after(milliseconds(5))), Repaint::after(milliseconds(5)));
  EXPECT_EQ(Repaint::after(milliseconds(9)).sooner(Repaint::after(milliseconds(5))), Repaint::after(milliseconds(5)));
  EXPECT_EQ(Repaint::after(milliseconds(5)).sooner(Repaint::now()), Repaint::now());
  EXPECT_EQ(Repaint::after(milliseconds(0)), Repaint::now());
  EXPECT_EQ(Repaint::none().sooner(Repaint::none()), Repaint::none());
  // A paced wait ignores other threads' requests only while no sooner answer wants them.
  EXPECT_FALSE(Repaint::paced(milliseconds(5)).wake_on_request);
  // A wait of zero is now(), and pacing makes no difference to it.
  EXPECT_EQ(Repaint::paced(milliseconds(0)), Repaint::now());
  EXPECT_EQ(Repaint::paced(milliseconds(5)).sooner(Repaint::none()), Repaint::paced(milliseconds(5)));
  // The two properties merge separately: the shorter time, 5 ms, comes from the paced answer,
  // while waking on requests comes from the other one.
  EXPECT_EQ(Repaint::paced(milliseconds(5)).sooner(Repaint::after(milliseconds(9))), Repaint::after(milliseconds(5)));
  EXPECT_EQ(Repaint::paced(milliseconds(5)).sooner(Repaint::paced(milliseconds(3))), Repaint::paced(milliseconds(3)));
}

}  // namespace
