// When a frame's layout counts as settled: never the first, not while a new auto-sized
// window is measured, not after the window, a toolkit window or an item moved; and
// again once one frame repeats the one before.
#include "quarn/ui/app/layout_settle.hpp"

#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::ui {
namespace {

struct Scene {
  WindowState window{.width = 800, .height = 600};
  bool dialog = false;
  float button_x = 10.0f;
};

// Runs `frames` frames and gives what `settled` said in each.
std::vector<bool> run(testing::Harness& h, LayoutSettle& settle, const Scene& scene, int frames) {
  std::vector<bool> said;
  h.set_ui([&] {
    ImGui::SetCursorPosX(scene.button_x);
    ImGui::Button("Target");
    log_last_item("Target", {}, false);
    if (scene.dialog) {
      ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
      ImGui::TextUnformatted("A question asked in a window sized to its text");
      ImGui::Button("Answer");
      ImGui::End();
    }
    said.push_back(settle.settled(scene.window));
    EXPECT_EQ(settle.last_settled(), said.back()) << "the answer kept for whoever asks later";
  });
  h.frames(frames);
  return said;
}

TEST(LayoutSettle, SettlesOnceAFrameRepeatsTheOneBefore) {
  testing::Harness h;
  LayoutSettle settle;
  EXPECT_FALSE(settle.last_settled()) << "before any frame";
  Scene scene;
  // The harness's own window appears in the first frame.
  const auto first = run(h, settle, scene, 4);
  EXPECT_FALSE(first.front());
  EXPECT_TRUE(first.back());
  EXPECT_EQ(run(h, settle, scene, 3), (std::vector<bool>{true, true, true})) << "an idle frame stays settled";
}

TEST(LayoutSettle, EachChangeAsksForFramesUntilTheLayoutRepeats) {
  struct Case {
    const char* what;
    void (*change)(Scene&);
  };
  const Case cases[] = {
      {"window resized", [](Scene& s) { s.window.width = 1920; }},
      {"window maximised", [](Scene& s) { s.window.maximized = true; }},
      {"window focused", [](Scene& s) { s.window.focused = true; }},
      {"item moved", [](Scene& s) { s.button_x = 60.0f; }},
  };
  for (const Case& c : cases) {
    testing::Harness h;
    LayoutSettle settle;
    Scene scene;
    (void)run(h, settle, scene, 4);
    c.change(scene);
    const auto said = run(h, settle, scene, 6);
    EXPECT_FALSE(said.front()) << c.what;
    EXPECT_TRUE(said.back()) << c.what << ": never settled";
  }
}

TEST(LayoutSettle, ANewAutoSizedWindowIsNotSettledUntilItIsPlaced) {
  testing::Harness h;
  LayoutSettle settle;
  Scene scene;
  (void)run(h, settle, scene, 4);
  scene.dialog = true;
  const auto said = run(h, settle, scene, 6);
  // Dear ImGui measures the window in a hidden frame and places it in the next: the
  // frame after it is placed is the first that may count as settled.
  ASSERT_GE(said.size(), 3u);
  EXPECT_FALSE(said[0]);
  EXPECT_FALSE(said[1]);
  EXPECT_TRUE(said.back());
}

}  // namespace
}  // namespace quarn::ui
