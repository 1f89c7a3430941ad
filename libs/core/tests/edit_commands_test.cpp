/*
 * Runs the editing commands against an EditorState, as a user interface would, and checks what
 * each leaves behind: document, undo history, selection, status line and dirty flag. A table puts
 * each listed command through three selections, and a commit there must be a single undo step that
 * restores the earlier project exactly. Separate tests then follow drags, marker jumps, fitting
 * and the hooks. A drag call takes a flag that says whether it continues an earlier one, which
 * decides between a new undo step and an update of the current one.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/edit.hpp"
#include "quarn/core/edit/commands.hpp"
#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using namespace fixtures;

// Lane 0: v1 (video) and a1 (audio) linked over [0, 10); lane 1: v2 over [5, 15).
Project two_lanes() {
  Project p = Project::create();
  // Drops whatever create() supplied, so that the sequence built here is the one at index 0, where
  // the tests reach for it.
  p.sequences.clear();
  Sequence s = lanes(2);
  // put returns the clip as placed in the sequence, so setting link_id on the result changes the
  // stored clip.
  put(s, 0, media("v1", secs(0), secs(10), secs(0))).link_id = "l1";
  put(s, 1, media("a1", secs(0), secs(10), secs(0))).link_id = "l1";
  put(s, 2, media("v2", secs(0), secs(10), secs(5)));
  // Has to follow the last put, as the counter is derived from the ids already present; new clips
  // and links must not reuse one.
  s.reseed_next_id();
  p.sequences.push_back(std::move(s));
  return p;
}

// The playhead at 2 s lies inside v1 and a1 but before v2, which starts at 5 s. That is why the
// split case reports two clips whatever is selected. The status "before" is a marker: finding it
// afterwards shows that a command wrote no message.
EditorState state_with(std::set<std::string> selection) {
  EditorState st(two_lanes());
  st.selection = std::move(selection);
  st.playhead = secs(2);
  // Set by hand because no edit has run yet; later edits refresh it.
  st.sequence_end = end_time(st.sequence());
  st.status_line = "before";
  return st;
}

// The flag commits stands for three results at once: one undo step, a dirty state and a changed
// history. Without it the project must equal its earlier copy.
struct Expect {
  std::string status;
  bool commits;
};

// One command with its expected result for each of the three selections; the order empty, single,
// linked must match the selections array below.
struct CommandCase {
  const char* name;
  std::function<void(EditorState&)> run;
  Expect empty, single, linked;
};

// A new command gets its coverage by adding a row here. Each row runs on a fresh state three
// times, so no result depends on the row before it.
TEST(EditCommands, EveryCommandOnEmptySingleAndLinkedSelections) {
  // Nothing happens and nothing is said, as when deleting with an empty selection.
  const Expect none{"before", false};
  // The edit makes an undo step but leaves the status line alone, which suits values the user sees
  // change directly.
  const Expect silent_commit{"before", true};
  const CommandCase cases[] = {
      {"split",
       split_at_playhead,
       {"Split 2 clip(s) at playhead", true},
       {"Split 2 clip(s) at playhead", true},
       {"Split 2 clip(s) at playhead", true}},
      {"delete",
       [](EditorState& s) { delete_selected_clips(s, false); },
       none,
       {"Deleted 1 clip(s)", true},
       {"Deleted 2 clip(s)", true}},
      {"ripple",
       [](EditorState& s) { delete_selected_clips(s, true); },
       none,
       {"Rippled 1 clip(s)", true},
       {"Rippled 2 clip(s)", true}},
      {"link",
       link_selected_clips,
       {"Select two or more clips to link", false},
       {"Select two or more clips to link", false},
       {"Linked 2 clips", true}},
      {"unlink",
       unlink_selected_clips,
       {"Nothing in the selection is linked", false},
       {"Nothing in the selection is linked", false},
       {"Unlinked 2 clips", true}},
      {"next marker",
       [](EditorState& s) { go_to_adjacent_marker(s, true); },
       {"No marker that way", false},
       {"No marker that way", false},
       {"No marker that way", false}},
      {"crop",
       [](EditorState& s) {
         set_selected_clips_crop(s, Rect{0.1f, 0.1f, 0.5f, 0.5f});
       },
       {"Select a clip to crop", false},
       silent_commit,
       silent_commit},
      {"position",
       [](EditorState& s) {
         set_selected_clips_position(s, {0.2f, 0.1f});
       },
       {"Select a clip first", false},
       silent_commit,
       silent_commit},
      {"rotation",
       [](EditorState& s) { set_selected_clips_rotation(s, 0.0f); },
       {"Select a clip first", false},
       silent_commit,
       silent_commit},
      {"reset crop",
       reset_selected_clips_crop,
       {"Select a clip first", false},
       {"Crop reset", true},
       {"Crop reset", true}},
      {"reset scale",
       reset_selected_clips_scale,
       {"Select a clip first", false},
       {"Scale reset", true},
       {"Scale reset", true}},
      {"reset position",
       reset_selected_clips_position,
       {"Select a clip first", false},
       {"Position reset", true},
       {"Position reset", true}},
      {"fill frame",
       fill_frame_with_selected_clips,
       {"Select a clip first", false},
       {"Filled the frame with 1 clip(s)", true},
       {"Filled the frame with 2 clip(s)", true}},
      {"fit",
       fit_selected_clips_to_sequence,
       {"Select a clip first", false},
       {"Fitted 1 clip(s) to the sequence", true},
       {"Fitted 2 clip(s) to the sequence", true}},
      {"drag crop",
       [](EditorState& s) {
         // The false marks the first call of a drag, so this single call has to push an undo step
         // of its own.
         drag_selected_clips_crop(s, false, Rect{0.f, 0.f, .5f, .5f});
       },
       none, silent_commit, silent_commit},
      {"drag scale",
       [](EditorState& s) {
         drag_selected_clips_scale(s, false, {2.f, 2.f});
       },
       none, silent_commit, silent_commit},
      {"drag opacity", [](EditorState& s) { drag_selected_clips_opacity(s, false, 0.5f); }, none, silent_commit,
       silent_commit},
      {"drag position",
       [](EditorState& s) {
         drag_selected_clips_position(s, false, {.1f, .1f});
       },
       none, silent_commit, silent_commit},
      {"drag rotation", [](EditorState& s) { drag_selected_clips_rotation(s, false, 45.f); }, none, silent_commit,
       silent_commit},
      {"canvas crop",
       [](EditorState& s) {
         drag_selected_clips_crop_on_canvas(s, false, Rect{.1f, 0.f, .9f, 1.f});
       },
       none, silent_commit, silent_commit},
      {"canvas move",
       [](EditorState& s) {
         drag_selected_clips_position_on_canvas(s, false, {.1f, 0.f});
       },
       none, silent_commit, silent_commit},
      {"canvas transform",
       [](EditorState& s) {
         // Position and scale change in one call and still count as one undo step.
         drag_selected_clips_transform_on_canvas(s, false, {.1f, .2f}, {1.5f, 1.5f});
       },
       none, silent_commit, silent_commit},
  };
  const std::pair<const char*, std::set<std::string>> selections[] = {
      {"empty", {}}, {"single", {"v2"}}, {"linked", {"v1", "a1"}}};
  for (const auto& c : cases) {
    // Index i picks the same column here and in selections.
    const Expect* expects[] = {&c.empty, &c.single, &c.linked};
    for (std::size_t i = 0; i < 3; ++i) {
      // Names the row and the selection in a failure message, since the checks below are shared by
      // the whole table.
      SCOPED_TRACE(std::string(c.name) + " / " + selections[i].first);
      EditorState st = state_with(selections[i].second);
      // Taken as a copy before the command runs; it is the reference both for commands that must
      // do nothing and for the undo.
      const Project before = st.project();
      c.run(st);
      // v1's linked audio has no picture: no command gives it a crop or a transform.
      if (const Clip* sound = clip_by_id(st.sequence(), "a1")) {
        // Skipped when the lookup finds no a1, as after the delete of the linked pair.
        EXPECT_EQ(sound->crop, clip_by_id(before.sequences[0], "a1")->crop);
        EXPECT_EQ(sound->transform, clip_by_id(before.sequences[0], "a1")->transform);
      }
      EXPECT_EQ(st.status_line, expects[i]->status);
      // A command that touches two clips still adds one step, not one for each clip.
      EXPECT_EQ(st.history.undo_depth(), expects[i]->commits ? 1u : 0u);
      EXPECT_EQ(st.dirty, expects[i]->commits);
      if (!expects[i]->commits) {
        EXPECT_EQ(st.project(), before);
        continue;
      }
      // The step must hold the full earlier state, so a single undo brings back an equal project,
      // ids and counter included.
      EXPECT_TRUE(history_undo(st.history));
      EXPECT_EQ(st.project(), before);
    }
  }
}

TEST(EditCommands, EditsLandOnTheDocument) {
  EditorState st = state_with({"v1", "a1"});
  delete_selected_clips(st, true);
  // The deleted ids must leave the selection too, or the next command would act on clips that no
  // longer exist.
  EXPECT_TRUE(st.selection.empty());
  EXPECT_EQ(clip_by_id(st.sequence(), "v1"), nullptr);
  EXPECT_EQ(clip_by_id(st.sequence(), "v2")->timeline_start, secs(5));  // other lane: untouched

  EditorState unlink = state_with({"v1", "a1"});
  unlink_selected_clips(unlink);
  EXPECT_FALSE(clip_by_id(unlink.sequence(), "v1")->link_id);

  EditorState opacity = state_with({"v2"});
  drag_selected_clips_opacity(opacity, false, 1.7f);
  // An opacity of 1.7 is limited to 1.0 before it is stored.
  EXPECT_EQ(clip_by_id(opacity.sequence(), "v2")->transform.value_at(secs(0)).opacity, 1.0f);
}

TEST(EditCommands, SplitOnABoundaryAddsNoStep) {
  EditorState st = state_with({});
  // A clip's end is not inside it, so at 15 s neither v2 nor v1, which ended at 10 s, can be
  // split.
  st.playhead = secs(15);  // v2's end, nothing under it
  split_at_playhead(st);
  EXPECT_EQ(st.status_line, "Nothing under the playhead to split");
  EXPECT_EQ(st.history.undo_depth(), 0u);
}

TEST(EditCommands, DeleteOfUnknownIdsStillCommitsAndCounts) {
  EditorState st = state_with({"nope"});
  const Project before = st.project();
  delete_selected_clips(st, false);
  // The count is the size of the selection, not the number of clips removed. The step is pushed
  // even though the project stays equal to its copy.
  EXPECT_EQ(st.status_line, "Deleted 1 clip(s)");
  EXPECT_EQ(st.history.undo_depth(), 1u);
  EXPECT_TRUE(st.selection.empty());
  EXPECT_EQ(st.project(), before);
}

TEST(EditCommands, LinkCountsEverySelectedId) {
  EditorState st = state_with({"v1", "v2", "ghost"});
  link_selected_clips(st);
  // The ghost id counts towards the message although only v1 and v2 exist to be given the shared
  // link.
  EXPECT_EQ(st.status_line, "Linked 3 clips");
  EXPECT_EQ(clip_by_id(st.sequence(), "v1")->link_id, clip_by_id(st.sequence(), "v2")->link_id);
}

TEST(EditCommands, DragIsOneUndoStep) {
  EditorState st = state_with({"v2"});
  // Frame 0 passes false and opens the undo step; frames 1 to 9 pass true and replace the current
  // document. Opacity runs from 1.0 down to 1.0 - 0.9 = 0.1.
  for (int frame = 0; frame < 10; ++frame) drag_selected_clips_opacity(st, frame > 0, 1.0f - 0.1f * frame);
  EXPECT_EQ(st.history.undo_depth(), 1u);
  // The revision rises with each frame although the depth does not, so anything that watches the
  // revision still sees the intermediate values.
  EXPECT_GE(st.history.revision(), 10u);
  EXPECT_NEAR(clip_by_id(st.sequence(), "v2")->transform.value_at(secs(0)).opacity, 0.1f, 1e-6f);
  ASSERT_TRUE(history_undo(st.history));
  // Undo skips the nine intermediate values and lands on the opacity from before the drag.
  EXPECT_EQ(clip_by_id(st.sequence(), "v2")->transform.value_at(secs(0)).opacity, 1.0f);
}

TEST(EditCommands, DragThatStartsContinuingMakesNoStepAndUndoGoesPastIt) {
  EditorState st = state_with({"v2"});
  reset_selected_clips_scale(st);  // the edit committed before the drag
  const auto base = st.history.undo_depth();
  // Even frame 0 claims to continue, so no step is opened and the rotation is written into the
  // document that the scale reset committed.
  for (int frame = 0; frame < 3; ++frame) drag_selected_clips_rotation(st, true, 10.0f * frame);
  EXPECT_EQ(st.history.undo_depth(), base);
  EXPECT_TRUE(st.dirty);
  ASSERT_TRUE(history_undo(st.history));
  // One undo therefore takes back both the reset and the drag. A caller has to pass false on the
  // first frame to make a drag undoable by itself.
  EXPECT_EQ(st.project(), two_lanes());
}

TEST(EditCommands, MarkerJumpsClampAndDriveTheAudioOutput) {
  EditorState st = state_with({});
  // Written straight into the current document, without a commit, so the undo depth is still 0
  // when it is checked at the end.
  auto& markers = st.history.current().sequences[0].markers;
  markers.push_back(Marker{"m1", secs(1), "A"});
  markers.push_back(Marker{"m2", secs(40), "B"});
  std::vector<std::string> calls;
  // The hooks record their calls in order, since a seek has to reach the output before play does.
  st.hooks.audio_output_seek = [&](std::uint64_t s) { calls.push_back("seek " + std::to_string(s)); };
  st.hooks.audio_output_play = [&] { calls.push_back("play"); };
  st.hooks.audio_output_pause = [&] { calls.push_back("pause"); };
  st.transport = Transport::Playing;
  go_to_adjacent_marker(st, true);
  EXPECT_EQ(st.playhead, secs(15));  // the marker lies beyond the end
  // The jump from 2 s aims at 40 s and stops at the sequence end. The seek position is in samples:
  // 15 s times 48000 is 720000.
  EXPECT_EQ(calls, (std::vector<std::string>{"seek 720000", "play"}));
  calls.clear();
  st.transport = Transport::Shuttling;
  // Searching back from 15 s passes over the marker at 40 s and finds the one at 1 s. While
  // shuttling, the output is paused and neither sought nor restarted.
  go_to_adjacent_marker(st, false);
  EXPECT_EQ(st.playhead, secs(1));
  EXPECT_EQ(calls, (std::vector<std::string>{"pause"}));
  EXPECT_EQ(st.status_line, "before");
  // Moving the playhead is not an edit: no step, no dirty flag and no message.
  EXPECT_EQ(st.history.undo_depth(), 0u);
  EXPECT_FALSE(st.dirty);
}

TEST(EditCommands, FitToAPortraitSequence) {
  EditorState st = state_with({"v2"});
  st.history.current().sequences[0].target.resolution = Resolution{1080, 1920};
  fit_selected_clips_to_sequence(st);
  const Clip* c = clip_by_id(st.sequence(), "v2");
  const Rect crop = c->crop.value_at(secs(0));
  // 0.31640625 is 81/256, the frame's 9/16 divided by a picture's 16/9. A tall frame keeps the
  // full height and cuts the sides equally, which leaves x at about 0.342.
  EXPECT_NEAR(crop.width, 0.31640625f, 1e-6f);
  EXPECT_EQ(crop.height, 1.0f);
  EXPECT_NEAR(crop.x, (1.0f - 0.31640625f) / 2.0f, 1e-6f);
  const Transform t = c->transform.value_at(secs(0));
  // The scale undoes the crop: 1 / 0.31640625 is about 3.16. It is the same on both axes, so the
  // picture is not distorted.
  EXPECT_NEAR(t.scale[0], 3.16f, 0.01f);
  EXPECT_FLOAT_EQ(t.scale[0], t.scale[1]);
}

TEST(EditCommands, FitSkipsTitlesButStillCommits) {
  EditorState st = state_with({"t"});
  // The selection already names t, so the clip only has to exist by the time the command runs. It
  // sits at 20 s, clear of v2, which ends at 15 s.
  put(st.history.current().sequences[0], 2, title("t", secs(20), secs(2)));
  fit_selected_clips_to_sequence(st);
  EXPECT_EQ(st.status_line, "Fitted 0 clip(s) to the sequence");
  EXPECT_EQ(st.history.undo_depth(), 1u);
}

TEST(EditCommands, FillFrameOnAFillingClipIsIdentity) {
  EditorState st = state_with({"v2"});
  fill_frame_with_selected_clips(st);
  // The picture already covers the frame, so filling must neither enlarge nor shift it.
  const Transform t = clip_by_id(st.sequence(), "v2")->transform.value_at(secs(0));
  EXPECT_EQ(t.scale, (std::array<float, 2>{1.0f, 1.0f}));
  EXPECT_EQ(t.position[0], 0.0f);
  EXPECT_EQ(t.position[1], 0.0f);
}

TEST(EditCommands, HooksRunOnEveryEdit) {
  EditorState st = state_with({"v2"});
  int changed = 0, resynced = 0;
  st.hooks.on_timeline_changed = [&] { ++changed; };
  st.hooks.resync_audio = [&] { ++resynced; };
  delete_selected_clips(st, false);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(resynced, 1);
  // The end is recomputed from what is left: without v2 it falls from 15 s to the 10 s where v1
  // ends.
  EXPECT_EQ(st.sequence_end, secs(10));

  // An edit in place is no step of its own, and runs the same hooks.
  st.dirty = false;
  // Depth and revision are noted separately because an edit in place moves only the second.
  const std::size_t depth = st.history.undo_depth();
  const std::uint64_t revision = st.history.revision();
  // The clip list may be shared with older copies of the project, so it is changed through mut().
  // Starting v1 at 4 s puts its end, and that of the sequence, at 14 s.
  edit_in_place(st, [](Project& p) { p.sequences[0].tracks[0].clips.mut()[0].timeline_start = secs(4); });
  EXPECT_EQ(st.history.undo_depth(), depth);
  EXPECT_GT(st.history.revision(), revision);
  EXPECT_TRUE(st.dirty);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(resynced, 2);
  EXPECT_EQ(st.sequence_end, secs(14));
}

// An edit that takes away the active sequence (the application checks before the
// next command) ends with no sequence end rather than reading past the project.
TEST(EditCommands, CommitThatRemovesTheActiveSequenceEndsAtZero) {
  EditorState st = state_with({});
  Project next = st.project();
  next.sequences.clear();
  commit_edit(st, std::move(next));
  EXPECT_EQ(st.sequence_end, (Time{0, 1}));
  EXPECT_TRUE(st.dirty);
  // history_undo works on the history alone. The state's sequence_end stays at zero until
  // on_edit_applied derives it again from the restored project.
  ASSERT_TRUE(history_undo(st.history));
  on_edit_applied(st);
  EXPECT_EQ(st.sequence_end, secs(15));
}

}  // namespace
}  // namespace quarn::core
