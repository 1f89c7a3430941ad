// The edit path on a bare core::EditorState, with no editor around it: what the
// panes and shortcuts that take only the edit state rely on.
#include "quarn/ui/app/edit_state.hpp"

#include <gtest/gtest.h>

#include "quarn/ui/app/editor_command.hpp"

namespace quarn::ui {
namespace {

// A project with one sequence, and a count of the follow-ups the hooks ran.
struct BareEdit {
  core::EditorState edit{core::Project::create()};
  int followups = 0;
  BareEdit() {
    edit.hooks.on_timeline_changed = [this] { ++followups; };
  }
  [[nodiscard]] std::string name() const { return edit.project().sequences.at(0).name; }
};

TEST(EditState, AnIndexPastTheSequencesNamesNoneAndNothingRuns) {
  BareEdit f;
  const std::size_t count = f.edit.project().sequences.size();
  ASSERT_GE(count, 1u);
  ASSERT_EQ(active_sequence(f.edit), &f.edit.project().sequences.at(0));

  f.edit.active_sequence = count;
  EXPECT_EQ(active_sequence(f.edit), nullptr);
  core::Project copy = f.edit.project();
  EXPECT_EQ(active_sequence_in(f.edit, copy), nullptr);
  bool ran = false;
  commit_sequence_edit(f.edit, [&](core::Sequence&) { ran = true; });
  run_editor_command(f.edit, [&](core::EditorState&) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(f.edit.history.undo_depth(), 0u);
  EXPECT_FALSE(f.edit.dirty);
  EXPECT_EQ(f.followups, 0);
}

TEST(EditState, AGestureIsOneStepAndUndoRedoRunTheFollowUp) {
  BareEdit f;
  const std::string before = f.name();
  apply_gesture_edit(f.edit, GestureStep::Commit, [](core::Project& p) { p.sequences.at(0).name = "a"; });
  apply_gesture_edit(f.edit, GestureStep::InPlace, [](core::Project& p) { p.sequences.at(0).name = "ab"; });
  apply_gesture_edit(f.edit, GestureStep::None, [](core::Project& p) { p.sequences.at(0).name = "never"; });
  EXPECT_EQ(f.name(), "ab");
  EXPECT_EQ(f.edit.history.undo_depth(), 1u);
  EXPECT_TRUE(f.edit.dirty);
  EXPECT_EQ(f.followups, 2);

  ASSERT_TRUE(undo(f.edit));
  EXPECT_EQ(f.name(), before);
  EXPECT_EQ(f.edit.status_line, "Undo");
  EXPECT_FALSE(undo(f.edit));  // nothing left to undo: no follow-up
  EXPECT_EQ(f.followups, 3);
  ASSERT_TRUE(redo(f.edit));
  EXPECT_EQ(f.name(), "ab");
  EXPECT_EQ(f.edit.status_line, "Redo");
  EXPECT_EQ(f.followups, 4);
}

}  // namespace
}  // namespace quarn::ui
