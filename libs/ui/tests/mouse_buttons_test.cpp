// The pointer-button feed between SDL's events and the toolkit: one change per
// button and frame, so a click whose press and release share a frame is still seen.
#include "quarn/ui/shell/mouse_buttons.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/ui/shell/click_counts.hpp"
#include "support/toolkit_context.hpp"

namespace quarn::ui {
namespace {

SDL_Event button_event(bool down, Uint8 button = SDL_BUTTON_LEFT, Uint8 clicks = 1) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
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

// A toolkit context that can run frames, with the pointer inside its display.
ImGuiContext* toolkit_with_pointer() {
  ImGuiContext* context = fixtures::toolkit_context(ImVec2(200, 200));
  ImGui::GetIO().MousePos = ImVec2(50, 50);
  return context;
}

// A quick double click whose four changes arrive in one frame reaches the toolkit
// over three frames; at 200 ms a frame its own count would say two single clicks.
TEST(MouseButtonFeed, ADoubleClickOverSlowFramesStaysDouble) {
  MouseButtonFeed feed;
  const std::vector<SDL_Event> quick{button_event(true), button_event(false), button_event(true, SDL_BUTTON_LEFT, 2),
                                     button_event(false, SDL_BUTTON_LEFT, 2)};
  ImGuiContext* context = toolkit_with_pointer();
  ImGuiIO& io = ImGui::GetIO();
  std::vector<int> toolkit_counts, carried_counts;
  for (int frame = 0; frame < 4; ++frame) {
    const auto states = feed.frame(frame == 0 ? quick : std::vector<SDL_Event>{}, {false, false, false, false, false});
    io.DeltaTime = 0.2f;
    io.MouseDown[0] = states[0];
    ImGui::NewFrame();
    toolkit_counts.push_back(ImGui::GetMouseClickedCount(ImGuiMouseButton_Left));
    carry_click_counts(feed.press_clicks());
    carried_counts.push_back(ImGui::GetMouseClickedCount(ImGuiMouseButton_Left));
    if (frame == 2) EXPECT_TRUE(ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left));
    ImGui::EndFrame();
  }
  ImGui::DestroyContext(context);
  EXPECT_EQ(toolkit_counts, (std::vector<int>{1, 0, 1, 0})) << "the toolkit alone loses the double click";
  EXPECT_EQ(carried_counts, (std::vector<int>{1, 0, 2, 0}));
}

// SDL's count only ever raises the toolkit's: a press SDL calls single (a driver's,
// which sets no count) leaves the toolkit's own double click as it is.
TEST(MouseButtonFeed, CarriedCountsNeverLowerTheToolkitsOwn) {
  ImGuiContext* context = toolkit_with_pointer();
  ImGuiIO& io = ImGui::GetIO();
  int last = -1;
  for (const bool down : {true, false, true}) {
    io.DeltaTime = 0.02f;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    carry_click_counts({0, 0, 0, 0, 0});
    last = ImGui::GetMouseClickedCount(ImGuiMouseButton_Left);
    ImGui::EndFrame();
  }
  ImGui::DestroyContext(context);
  EXPECT_EQ(last, 2);
}

}  // namespace
}  // namespace quarn::ui
