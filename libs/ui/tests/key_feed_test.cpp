// The keyboard feed between SDL's events and the toolkit: one key press a frame, so
// that keys tapped within one frame are each seen down and up, in their order.
#include "quarn/ui/shell/key_feed.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "support/toolkit_context.hpp"

namespace quarn::ui {
namespace {

// Events written as words: "a+" presses A, "a-" releases it, "a*" is a repeat of its
// press, "^" stands for the left Ctrl, "<" for Backspace, "=" for Return, "'x" is the
// text "x" and "m" a pointer move. Ctrl is held in `mod` from its press to its release.
SDL_Scancode scancode_of(char c) {
  switch (c) {
    case '^': return SDL_SCANCODE_LCTRL;
    case '<': return SDL_SCANCODE_BACKSPACE;
    case '=': return SDL_SCANCODE_RETURN;
    default: return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a'));
  }
}

std::vector<SDL_Event> events_of(std::string_view words) {
  std::vector<SDL_Event> out;
  Uint16 mod = KMOD_NONE;
  std::size_t at = 0;
  while (at < words.size()) {
    std::size_t end = words.find(' ', at);
    if (end == std::string_view::npos) end = words.size();
    const std::string_view w = words.substr(at, end - at);
    at = end + 1;
    if (w.empty()) continue;
    SDL_Event e{};
    if (w == "m") {
      e.type = SDL_MOUSEMOTION;
    } else if (w[0] == '\'') {
      e.type = SDL_TEXTINPUT;
      std::string(w.substr(1)).copy(e.text.text, sizeof e.text.text - 1);
    } else {
      e.type = w[1] == '-' ? SDL_KEYUP : SDL_KEYDOWN;
      e.key.repeat = w[1] == '*' ? 1 : 0;
      e.key.state = e.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = scancode_of(w[0]);
      // SDL's mod field already holds the change its own event makes.
      if (w[0] == '^') mod = e.type == SDL_KEYDOWN ? KMOD_LCTRL : KMOD_NONE;
      e.key.keysym.mod = mod;
    }
    out.push_back(e);
  }
  return out;
}

std::string words_of(const std::vector<SDL_Event>& events) {
  std::string out;
  for (const SDL_Event& e : events) {
    if (!out.empty()) out += ' ';
    if (e.type == SDL_MOUSEMOTION) {
      out += 'm';
    } else if (e.type == SDL_TEXTINPUT) {
      out += '\'';
      out += e.text.text;
    } else {
      const SDL_Scancode s = e.key.keysym.scancode;
      out += s == SDL_SCANCODE_LCTRL       ? '^'
             : s == SDL_SCANCODE_BACKSPACE ? '<'
             : s == SDL_SCANCODE_RETURN    ? '='
                                           : static_cast<char>('a' + (s - SDL_SCANCODE_A));
      out += e.type == SDL_KEYUP ? '-' : e.key.repeat != 0 ? '*' : '+';
    }
  }
  return out;
}

TEST(KeyFeed, EachFrameTakesTheKeysUpToOnePress) {
  struct Case {
    const char* what;
    std::vector<std::string> arriving;  // the events of each frame as they come
    std::vector<std::string> taken;     // what each frame hands on
  };
  const Case cases[] = {
      {"a tap in one frame", {"a+ a-", ""}, {"a+", "a-"}},
      {"Ctrl+A tapped in one frame", {"^+ a+ a- ^-", "", ""}, {"^+", "a+", "a- ^-"}},
      {"Ctrl+A with A's press and release in one frame", {"^+", "a+ a-", "^-"}, {"^+", "a+", "a- ^-"}},
      {"typed text goes with its press", {"a+ 'a a- b+ 'b b-", "", ""}, {"a+ 'a", "a- b+ 'b", "b-"}},
      {"text with no key waiting passes at once", {"'\xc3\xa9", "'x"}, {"'\xc3\xa9", "'x"}},
      {"a held key's repeats, one a frame", {"a+ a* a* a-", "", "", ""}, {"a+", "a*", "a*", "a-"}},
      {"releases go together up to the next press", {"a+ b+", "a- b- c+ c-", "", ""}, {"a+", "b+", "a- b- c+", "c-"}},
      {"new events queue behind waiting ones", {"a+ a-", "b+ b-", "", ""}, {"a+", "a- b+", "b-", ""}},
      {"other events are not held", {"a+ a- m", "m"}, {"a+ m", "a- m"}},
      {"keys held and let go over frames pass as they come", {"a+", "", "a-"}, {"a+", "", "a-"}},
  };
  for (const Case& c : cases) {
    KeyFeed feed;
    std::vector<std::string> taken;
    for (const std::string& arriving : c.arriving) {
      auto events = events_of(arriving);
      feed.frame(events);
      taken.push_back(words_of(events));
    }
    EXPECT_EQ(taken, c.taken) << c.what;
    EXPECT_FALSE(feed.pending()) << c.what;
  }
}

TEST(KeyFeed, KeepsTheModifiersEachEventCarried) {
  KeyFeed feed;
  auto events = events_of("^+ a+ a- ^-");
  std::vector<Uint16> mods;
  for (int frame = 0; frame < 3; ++frame) {
    if (frame > 0) events.clear();
    feed.frame(events);
    EXPECT_EQ(feed.pending(), frame < 2) << "frame " << frame;
    for (const SDL_Event& e : events) mods.push_back(e.key.keysym.mod);
  }
  EXPECT_EQ(mods, (std::vector<Uint16>{KMOD_LCTRL, KMOD_LCTRL, KMOD_LCTRL, KMOD_NONE}));
}

TEST(KeyFeed, AFloodGoesThroughAtOnce) {
  std::string words;
  for (int i = 0; i < 200; ++i) words += "a+ 'a a- ";
  KeyFeed feed;
  auto events = events_of(words);
  feed.frame(events);
  EXPECT_EQ(events.size(), 600u);
  EXPECT_FALSE(feed.pending());
}

// The field a correction is typed into, run for a few frames: "HELLO" in a focused
// field, then Ctrl+A, Backspace and Return each pressed and released in one frame.
struct FieldRun {
  bool entered = false;
  std::string text;
};

FieldRun tap_into_field(bool through_feed) {
  ImGuiContext* context = fixtures::toolkit_context(ImVec2(400, 200));
  ImGuiIO& io = ImGui::GetIO();
  // The SDL binding's map: the toolkit's keys at SDL's scancodes.
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  char buffer[32] = "HELLO";
  KeyFeed feed;
  FieldRun run;
  for (int frame = 0; frame < 8; ++frame) {
    auto events = frame == 2 ? events_of("^+ a+ a- ^- <+ <- =+ =-") : std::vector<SDL_Event>{};
    if (through_feed) feed.frame(events);
    for (const SDL_Event& e : events)
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) give_key_to_toolkit(e.key);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("field");
    if (frame == 0) ImGui::SetKeyboardFocusHere();
    if (ImGui::InputText("##word", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue)) run.entered = true;
    ImGui::End();
    ImGui::EndFrame();
  }
  run.text = buffer;
  ImGui::DestroyContext(context);
  return run;
}

TEST(KeyFeed, ATextFieldTakesEveryKeyTappedWithinOneFrame) {
  const FieldRun fed = tap_into_field(true);
  EXPECT_TRUE(fed.entered) << "Return did not commit";
  EXPECT_EQ(fed.text, "") << "Ctrl+A and Backspace did not clear the field";
  const FieldRun straight = tap_into_field(false);
  EXPECT_FALSE(straight.entered) << "the toolkit alone loses the taps";
  EXPECT_EQ(straight.text, "HELLO");
}

}  // namespace
}  // namespace quarn::ui
