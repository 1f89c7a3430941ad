// The gesture rule through real ImGui interaction in the headless harness: one undo
// step per drag or spell of typing, nothing for a value merely shown clamped.
#include "quarn/ui/widgets/gesture.hpp"

#include <gtest/gtest.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/ui/app/edit_state.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

// Each test builds one of these, then picks its interface with show_drag or its own set_ui
// callback and drives it through the harness. The callbacks capture this object, so it has to stay
// where it is while frames run.
struct GestureEditor {
  // The edit state alone: a gesture needs no more of the editor.
  core::EditorState edit{core::Project::create()};
  core::UndoHistory& history() { return edit.history; }
  GestureTracker gesture;
  testing::Harness harness;

  // Looked up from the current project on each call, so a check made after an undo reads the value
  // the undo brought back.
  core::RenderTarget& target() { return history().current().sequences.at(0).target; }

  void show_drag(float min, float max) {
    harness.set_ui([this, min, max] {
      // The widget edits a local copy. A value that is only displayed clamped therefore never
      // reaches the project unless the gesture reports an edit.
      float v = target().loudness_lufs;
      const Response r = drag_float("Loudness", v, 0.1f, min, max, "%.2f", 200.0f);
      apply_gesture_edit(edit, gesture.step(r), [v](core::Project& p) { p.sequences.at(0).target.loudness_lufs = v; });
      if (button("Undo").clicked) history_undo(history());
    });
  }
};

TEST(Gesture, TenFrameDragIsOneUndoStep) {
  GestureEditor f;
  f.show_drag(-40.0f, 0.0f);
  const float before = f.target().loudness_lufs;
  f.harness.drag("Loudness", ImVec2(60, 0), 10);
  EXPECT_EQ(f.history().undo_depth(), 1u);
  EXPECT_TRUE(f.edit.dirty);
  EXPECT_NE(f.target().loudness_lufs, before);
  // Sixty pixels at 0.1 per pixel make 6.0; the tolerance of 0.6 is six pixels of travel.
  EXPECT_NEAR(f.target().loudness_lufs, before + 6.0f, 0.6f);
  f.harness.click("Undo");
  // Exact equality: undo brings back the old value itself and does not subtract the change.
  EXPECT_EQ(f.target().loudness_lufs, before);
  EXPECT_EQ(f.history().undo_depth(), 0u);
}

TEST(Gesture, TwoDragsAreTwoSteps) {
  GestureEditor f;
  f.show_drag(-40.0f, 0.0f);
  f.harness.drag("Loudness", ImVec2(30, 0), 10);
  // At 0.1 per pixel the drags go from -14 to about -11 and then to about -16, so neither is cut
  // short by the range.
  f.harness.drag("Loudness", ImVec2(-50, 0), 10);
  EXPECT_EQ(f.history().undo_depth(), 2u);
}

TEST(Gesture, ValueShownClampedCommitsNothing) {
  GestureEditor f;
  f.show_drag(-30.0f, -20.0f);  // -14 lies outside
  f.harness.frames(5);
  EXPECT_EQ(f.history().undo_depth(), 0u);
  EXPECT_EQ(f.target().loudness_lufs, -14.0f);
  // Nor does a click that moves nothing.
  f.harness.click("Loudness");
  EXPECT_EQ(f.history().undo_depth(), 0u);
  EXPECT_EQ(f.target().loudness_lufs, -14.0f);
  // Moving it does, once, into the range.
  f.harness.drag("Loudness", ImVec2(-40, 0), 8);
  EXPECT_EQ(f.history().undo_depth(), 1u);
  // Forty pixels left is 4.0. Counted from -14 that gives -18, which clamps to -20; counted from
  // the shown -20 it gives -24. Both satisfy the check.
  EXPECT_LE(f.target().loudness_lufs, -20.0f);
}

TEST(Gesture, TypingIsOneStepAndUndoRevertsExactlyIt) {
  GestureEditor f;
  // Written straight into the current project, not through an edit, so the depth stays 0 and
  // "Edit" is the name that undo must return to.
  f.history().current().name = "Edit";
  f.harness.set_ui([&] {
    std::string name = f.history().current().name;
    const Response r = text_input("Name", name);
    apply_gesture_edit(f.edit, f.gesture.step(r), [&name](core::Project& p) { p.name = name; });
    if (button("Undo").clicked) history_undo(f.history());
  });
  f.harness.click("Name");
  // Puts the cursor behind the existing text, so what is typed is appended to "Edit".
  f.harness.press(SDL_SCANCODE_END);
  f.harness.type("s 123");
  EXPECT_EQ(f.history().current().name, "Edits 123");
  f.harness.click("Undo");
  EXPECT_EQ(f.history().current().name, "Edit");
  EXPECT_EQ(f.history().undo_depth(), 0u);
}

TEST(Gesture, LongTextGrowsTheString) {
  GestureEditor f;
  std::string text;
  f.harness.set_ui([&] { text_input("Long", text); });
  f.harness.click("Long");
  // The bound string starts empty, so the field has to enlarge it while typing to hold all 300
  // characters.
  const std::string typed(300, 'x');
  f.harness.type(typed);
  EXPECT_EQ(text, typed);
}

}  // namespace
}  // namespace quarn::ui
