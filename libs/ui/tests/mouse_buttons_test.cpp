// The pointer-button feed between SDL's events and the toolkit: one change per
// button and frame, so a click whose press and release share a frame is still seen.
#include "quarn/ui/shell/mouse_buttons.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::ui {
namespace {

SDL_Event button_event(bool down, Uint8 button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

// Frames of the left button: "D" a press, "U" a release, in their order within
// the frame; `sdl` is whether SDL holds it down after the frame's events.
struct ButtonFrame {
  std::string events;
  bool sdl;
};

TEST(MouseButtonFeed, EachButtonChangesAtMostOnceAFrame) {
  struct Case {
    const char* what;
    std::vector<ButtonFrame> frames;
    std::string seen;  // the toolkit's state per frame, "1" down
  };
  const Case cases[] = {
      {"press and release in one frame", {{"DU", false}, {"", false}, {"", false}}, "100"},
      {"press, hold, release", {{"D", true}, {"", true}, {"U", false}, {"", false}}, "1100"},
      {"a double click in one frame", {{"DUDU", false}, {"", false}, {"", false}, {"", false}, {"", false}}, "10100"},
      {"release and press again in one frame", {{"D", true}, {"UD", true}, {"", true}, {"", true}}, "1011"},
      {"a press repeated each held frame, as the driver holds", {{"D", false}, {"D", false}, {"U", false}}, "110"},
      // A release the window never got (the pointer let go over another window).
      {"down without events follows SDL", {{"D", true}, {"", true}, {"", false}, {"", false}}, "1100"},
      {"a release without a press", {{"U", false}, {"", false}}, "00"},
  };
  for (const Case& c : cases) {
    MouseButtonFeed feed;
    std::string seen;
    for (const ButtonFrame& f : c.frames) {
      std::vector<SDL_Event> events;
      for (char ch : f.events) events.push_back(button_event(ch == 'D'));
      const auto states = feed.frame(events, {f.sdl, false, false, false, false});
      seen += states[0] ? '1' : '0';
      for (std::size_t b = 1; b < kPointerButtons; ++b) EXPECT_FALSE(states[b]) << c.what;
    }
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_FALSE(feed.pending()) << c.what;
  }
}

TEST(MouseButtonFeed, ButtonsQueueApartAndAskForTheNextFrame) {
  MouseButtonFeed feed;
  const std::vector<SDL_Event> frame{button_event(true, SDL_BUTTON_RIGHT), button_event(false, SDL_BUTTON_RIGHT),
                                     button_event(true, SDL_BUTTON_MIDDLE), button_event(true, SDL_BUTTON_X2)};
  auto s = feed.frame(frame, {false, false, true, false, true});
  EXPECT_EQ(s, (MouseButtonFeed::States{false, true, true, false, true}));
  EXPECT_TRUE(feed.pending()) << "the right button's release waits";
  s = feed.frame({}, {false, false, true, false, true});
  EXPECT_EQ(s, (MouseButtonFeed::States{false, false, true, false, true}));
  EXPECT_FALSE(feed.pending());
  // Buttons the toolkit has no slot for change nothing.
  const std::vector<SDL_Event> other{button_event(true, 9)};
  s = feed.frame(other, {false, false, true, false, true});
  EXPECT_EQ(s, (MouseButtonFeed::States{false, false, true, false, true}));
}

TEST(MouseButtonFeed, SdlMaskNamesTheToolkitButtons) {
  EXPECT_EQ(toolkit_button(SDL_BUTTON_LEFT), 0u);
  EXPECT_EQ(toolkit_button(SDL_BUTTON_RIGHT), 1u);
  EXPECT_EQ(toolkit_button(SDL_BUTTON_MIDDLE), 2u);
  EXPECT_EQ(toolkit_button(SDL_BUTTON_X2), 4u);
  EXPECT_EQ(toolkit_button(0), kPointerButtons);
  EXPECT_EQ(sdl_buttons_down(SDL_BUTTON_LMASK | SDL_BUTTON_MMASK),
            (MouseButtonFeed::States{true, false, true, false, false}));
}

}  // namespace
}  // namespace quarn::ui
