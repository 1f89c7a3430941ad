// The Inspector on the editor model through the headless harness: what its rows
// write into the selected clips (each at its own local playhead, one undo step per
// change or drag), the locked scale, the centred aspect presets, the speed limits,
// and the rules behind them as tables.
#include "quarn/ui/panes/inspector/inspector_pane.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/document/project_load.hpp"
#include "quarn/core/edit/commands.hpp"
#include "quarn/core/edit/history.hpp"
#include "quarn/render/canvas/preview_canvas.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/project/actions.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/pane_harness.hpp"

namespace quarn::ui {
namespace {

using core::Time;

// The sections read the selection after every row; the read is cached, and each way
// the document or the selection can change must show through it.
TEST(InspectorSelectionCache, ReadsAgainAfterEveryChangeOfTheDocumentOrSelection) {
  // c1 starts where the caller says and c2 stays at 10 s, so the start times read back tell which
  // document and which clips the cache served.
  const auto two_clips = [](Time start) {
    core::Project p = core::Project::create();
    core::Sequence& seq = p.sequences.at(0);
    seq.tracks.clear();
    seq.tracks.push_back(core::Track::create("v1", core::TrackKind::Video));
    seq.tracks[0].clips.mut().push_back(core::Clip::create("c1", "m1", Time::ZERO, Time{2, 1}, start));
    seq.tracks[0].clips.mut().push_back(core::Clip::create("c2", "m1", Time::ZERO, Time{2, 1}, Time{10, 1}));
    return p;
  };
  using Starts = std::vector<Time>;
  core::EditorState edit(two_clips(Time::ZERO));
  edit.selection = {"c1"};
  InspectorSelectionCache cache;
  const auto start_of_selected = [&] {
    // selected_clips() returns a reference, and the starts are copied out of it at once, so a
    // later refresh of the cache can't change a result already taken.
    const std::vector<core::ClipboardEntry>& clips = selected_clips(edit, edit.sequence(), cache);
    std::vector<Time> starts;
    for (const core::ClipboardEntry& e : clips) starts.push_back(e.clip.timeline_start);
    return starts;
  };
  const auto move_c1 = [](core::Project& p, Time to) { p.sequences[0].tracks[0].clips.mut()[0].timeline_start = to; };
  EXPECT_EQ(start_of_selected(), (Starts{Time::ZERO}));
  // A newly opened document starts its revision at 0 again, like the first one did.
  edit.history = core::UndoHistory::create(two_clips(Time{6, 1}));
  EXPECT_EQ(start_of_selected(), (Starts{Time{6, 1}})) << "another history";

  // A write that does not raise the revision is not seen: the cache keys on it.
  move_c1(edit.history.current(), Time{1, 1});
  // Still 6 s, although c1 now stands at 1 s. Code that writes through history.current() must
  // raise the revision itself or use the edit functions below, or the pane shows old values.
  EXPECT_EQ(start_of_selected(), (Starts{Time{6, 1}}));

  core::edit_in_place(edit, [&](core::Project& p) { move_c1(p, Time{3, 1}); });
  EXPECT_EQ(start_of_selected(), (Starts{Time{3, 1}})) << "a drag's later frame";
  core::Project next = edit.project();
  move_c1(next, Time{4, 1});
  core::commit_edit(edit, std::move(next));
  EXPECT_EQ(start_of_selected(), (Starts{Time{4, 1}})) << "a commit";
  // The commit went from 3 s to 4 s, so undo has to bring back 3 s, the state the in-place edit
  // left, and not the 6 s the document was opened with.
  ASSERT_TRUE(core::history_undo(edit.history));
  EXPECT_EQ(start_of_selected(), (Starts{Time{3, 1}})) << "undo";

  edit.selection = {"c1", "c2"};
  // Entries come back for both clips, c1 before c2. The document hasn't changed since the undo, so
  // the selection itself must be part of what the cache compares.
  EXPECT_EQ(start_of_selected(), (Starts{Time{3, 1}, Time{10, 1}})) << "a wider selection";
  edit.selection = {"c2"};
  EXPECT_EQ(start_of_selected(), (Starts{Time{10, 1}})) << "another selection";

  edit.selection = {"c1"};
  core::Project two = two_clips(Time{6, 1});
  // The second sequence is a copy holding the same clip ids, with c1 moved to 8 s. Switching
  // active_sequence changes neither document nor selection, so a cache that left the index out
  // would still answer 6 s.
  two.sequences.push_back(two.sequences[0]);
  two.sequences[1].tracks[0].clips.mut()[0].timeline_start = Time{8, 1};
  edit.history = core::UndoHistory::create(std::move(two));
  EXPECT_EQ(start_of_selected(), (Starts{Time{6, 1}}));
  edit.active_sequence = 1;
  EXPECT_EQ(start_of_selected(), (Starts{Time{8, 1}})) << "another active sequence";
}

TEST(InspectorRules, LockedScaleKeepsTheRatioWithinLimits) {
  struct Case {
    std::array<float, 2> current;
    float percent;
    std::array<float, 2> expected;
  };
  // First row: 100 percent asks for x = 1.0, twice the current 0.5, so y doubles from 0.25 to 0.5.
  // For {1, 4} at 500 percent y would be 20 and is held at 5, which gives up the ratio. With x = 0
  // the result is x at the low end, 0.05, and y at the high end, 5. A percentage of 0 or NaN
  // leaves the scale as it was.
  const Case cases[] = {
      {{0.5f, 0.25f}, 100.0f, {1.0f, 0.5f}},
      {{4.0f, 4.0f}, 200.0f, {2.0f, 2.0f}},
      {{3.0f, 1.0f}, 500.0f, {5.0f, 1.6666666f}},
      {{1.0f, 4.0f}, 500.0f, {5.0f, 5.0f}},
      // x = 0 divides by 0.000001: both axes run into the upper limit.
      {{0.0f, 0.5f}, 100.0f, {0.05f, 5.0f}},
      // A ratio that is not a positive number counts as 1.
      {{2.0f, 1.0f}, 0.0f, {2.0f, 1.0f}},
      {{2.0f, 1.0f}, std::nanf(""), {2.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.current) + " at " + std::to_string(c.percent));
    const std::array<float, 2> got = locked_scale(c.current, c.percent);
    EXPECT_NEAR(got[0], c.expected[0], 1e-4f);
    EXPECT_NEAR(got[1], c.expected[1], 1e-4f);
  }
}

TEST(InspectorRules, CentreCropOfThePresets) {
  struct Case {
    float source, target;
    render::FrameRect expected;
  };
  // First row: the kept width is 0.5625 / (16/9) = 0.31640625, and the rest is split evenly, (1 -
  // 0.31640625) / 2 = 0.341796875 on each side. The second row is the same sum on the height. An
  // infinite or NaN ratio gives the full picture instead of a broken rectangle.
  const Case cases[] = {
      {16.0f / 9.0f, 0.5625f, {0.341796875f, 0.0f, 0.31640625f, 1.0f}},
      {0.5625f, 16.0f / 9.0f, {0.0f, 0.341796875f, 1.0f, 0.31640625f}},
      {1.0f, 1.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
      {std::numeric_limits<float>::infinity(), 1.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
      {1.0f, std::nanf(""), {0.0f, 0.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.target));
    // The comparison is exact, so rearranging the arithmetic in centre_crop() can fail here
    // through rounding alone.
    EXPECT_EQ(render::centre_crop(c.source, c.target), c.expected);
  }
}

TEST(InspectorRules, SpeedIsShownAndStoredWithinItsRange) {
  struct Case {
    float value, shown, stored;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Display and storage treat bad values differently. Shown, zero, negative and non-finite speeds
  // read as 1. Stored, they are clamped to 0.01 to 100, so -3 becomes 0.01 and infinity 100; NaN
  // can't be clamped and becomes 1.
  const Case cases[] = {{150.0f, 100.0f, 100.0f}, {0.001f, 0.01f, 0.01f}, {2.0f, 2.0f, 2.0f}, {0.0f, 1.0f, 0.01f},
                        {-3.0f, 1.0f, 0.01f},     {inf, 1.0f, 100.0f},    {nan, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(shown_speed(c.value), c.shown);
    EXPECT_EQ(stored_speed(c.value), c.stored);
  }
}

// The editor is reached through a static app_, not created by this fixture, so SetUp() has to put
// back whatever a test here changes: document, selection, playhead, picture sizes, the scale lock
// and the status line.
class Inspector : public testing::EditorSuite {
 protected:
  // 1920 x 1080. v1 holds "c1" (8 s at 0 s, media m1); v2 holds "c2" (8 s at 2 s);
  // a1 holds "g1" (8 s at 0 s).
  void SetUp() override {
    ASSERT_NE(app_, nullptr);
    core::Project p = core::Project::create();
    core::Sequence& seq = p.sequences.at(0);
    seq.target.resolution = {1920, 1080};
    seq.tracks.clear();
    seq.tracks.push_back(core::Track::create("v1", core::TrackKind::Video));
    seq.tracks.push_back(core::Track::create("v2", core::TrackKind::Video));
    seq.tracks.push_back(core::Track::create("a1", core::TrackKind::Audio));
    seq.tracks[0].clips.mut().push_back(core::Clip::create("c1", "m1", Time::ZERO, Time{8, 1}, Time::ZERO));
    seq.tracks[1].clips.mut().push_back(core::Clip::create("c2", "m2", Time::ZERO, Time{8, 1}, Time{2, 1}));
    seq.tracks[2].clips.mut().push_back(core::Clip::create("g1", "m1", Time::ZERO, Time{8, 1}, Time::ZERO));
    app().edit.history = core::UndoHistory::create(std::move(p));
    app().edit.active_sequence = 0;
    app().edit.selection = {"c1"};
    // 3 s on the timeline is 3 s into c1 but 1 s into c2, which starts at 2 s; tests that write
    // keyframes rely on the two local times being different.
    app().edit.playhead = Time{3, 1};
    app().media.picture_sizes.clear();
    // m2 is left out on purpose of the size map, so c2 stands for a clip whose picture size is
    // unknown.
    app().media.picture_sizes["m1"] = {1920, 1080};
    app().view.linked_scale = true;
    app().edit.status_line.clear();
    // The history was replaced directly and not through an edit function, so the audio side is
    // brought in line by hand.
    resync_audio(app());
  }

  static Editor& app() { return *app_; }
  // The reference points into the current document. Ask again after an edit or undo, as the tests
  // do, instead of keeping it.
  static const core::Clip& clip(std::size_t track) { return app().project().sequences[0].tracks[track].clips[0]; }
  static std::size_t depth() { return app().edit.history.undo_depth(); }
  // Changes the first clip of a track by installing a new history, so the change is not an undo
  // step and earlier steps are gone. Read depth() after this call, not before it. Selection and
  // playhead stay as they are.
  static void set_clip(std::size_t track, const std::function<void(core::Clip&)>& f) {
    core::Project next = app().project();
    f(next.sequences[0].tracks[track].clips.mut()[0]);
    app().edit.history = core::UndoHistory::create(std::move(next));
    resync_audio(app());
  }
};

struct InspectorPaneUi : fixtures::PaneHarness {
  explicit InspectorPaneUi(Editor& app) : PaneHarness({460.0f, 1000.0f}) {
    harness.set_ui([&app] { inspector_pane_ui(app, nullptr); });
    // Frames are run before a test looks anything up, because items are known only once the pane
    // has drawn them.
    harness.frames(2);
  }
  // Icon buttons are known by their hover text.
  const ItemRecord* icon(std::string_view hover) const {
    for (const ItemRecord& r : harness.items().items()) {
      if (r.hover_text == hover) return &r;
    }
    return nullptr;
  }
};

TEST_F(Inspector, EmptySelectionShowsTheHintOnly) {
  app().edit.selection.clear();
  InspectorPaneUi pane(app());
  EXPECT_TRUE(testing::has_text(pane.harness.draw_data(), "Select a clip on the timeline to inspect and crop."));
  EXPECT_EQ(pane.item("Position.x"), nullptr);

  // Ids that name no clip of the active sequence leave the pane empty.
  app().edit.selection = {"elsewhere"};
  // The selection now holds an id, so it isn't empty and the hint must go, yet there is no clip to
  // build rows from.
  pane.harness.frames(2);
  EXPECT_FALSE(testing::has_text(pane.harness.draw_data(), "Select a clip on the timeline to inspect and crop."));
  EXPECT_EQ(pane.item("Position.x"), nullptr);
}

TEST_F(Inspector, LockedScaleFieldScalesBothAxes) {
  set_clip(0, [](core::Clip& c) {
    core::Transform t = core::Transform::identity();
    t.scale = {0.5f, 0.25f};
    c.transform = core::Animatable<core::Transform>::constant(t);
  });
  InspectorPaneUi pane(app());
  EXPECT_EQ(pane.item("Scale.y"), nullptr) << "one field while locked";
  const std::size_t steps = depth();
  // The field takes percent: 100 sets x to 1.0, twice the old 0.5, and the lock doubles y from
  // 0.25 to 0.5. Both axes go into one undo step.
  pane.type_into("Scale.x", "100");
  // constant_value() is dereferenced without a check, which holds because set_clip() above stored
  // a constant transform and typing outside keyframing leaves it constant.
  const core::Transform t = *clip(0).transform.constant_value();
  EXPECT_FLOAT_EQ(t.scale[0], 1.0f);
  EXPECT_FLOAT_EQ(t.scale[1], 0.5f);
  EXPECT_EQ(depth(), steps + 1);

  // The lock button flips the flag the Preview shares; then two fields.
  pane.harness.click("Scale.lock");
  // The frame after the click draws the pane with the new flag; Scale.y can't be found before
  // that.
  pane.harness.frames(1);
  EXPECT_FALSE(app().view.linked_scale);
  EXPECT_NE(pane.item("Scale.y"), nullptr);
}

TEST_F(Inspector, AspectPresetsCentreCropTheSource) {
  InspectorPaneUi pane(app());
  const std::size_t steps = depth();
  pane.harness.click("9:16");
  pane.harness.frames(1);
  // The 1920 x 1080 source is 16:9, so a 9:16 crop keeps 0.31640625 of the width, 607.5 pixels,
  // centred, at full height.
  EXPECT_EQ(clip(0).crop.value_at(Time::ZERO), (core::Rect{0.341796875f, 0.0f, 0.31640625f, 1.0f}));
  EXPECT_EQ(depth(), steps + 1);
  ASSERT_NE(pane.item("9:16"), nullptr);
  EXPECT_EQ(pane.item("9:16")->hover_text, "Center-crop this clip to that shape");

  // A source of unknown size is taken as 16:9.
  app().edit.selection = {"c2"};
  pane.harness.frames(30);
  pane.harness.click("9:16");
  pane.harness.frames(1);
  // c2 gets the same rectangle as the 1920 x 1080 clip although m2 has no entry in picture_sizes.
  EXPECT_EQ(clip(1).crop.value_at(Time::ZERO), (core::Rect{0.341796875f, 0.0f, 0.31640625f, 1.0f}));
}

TEST_F(Inspector, FitAndAlignUseTheProbedPicture) {
  // A 4:3 picture in the 16:9 frame: Fit crops its middle 16:9 band.
  app().media.picture_sizes["m1"] = {640, 480};
  InspectorPaneUi pane(app());
  std::size_t steps = depth();
  pane.harness.click("Fit to sequence");
  pane.harness.frames(1);
  EXPECT_EQ(depth(), steps + 1);
  // The kept height is (4/3) / (16/9) = 0.75 of the picture, leaving 0.125 above and 0.125 below.
  EXPECT_EQ(clip(0).crop.value_at(Time::ZERO), (core::Rect{0.0f, 0.125f, 1.0f, 0.75f}));
  EXPECT_EQ(app().edit.status_line, "Fitted 1 clip(s) to the sequence");

  // Uncropped and unscaled, the picture is pillarboxed at 0.125 of the frame on each
  // side; "Align left" moves it flush left.
  set_clip(0, [](core::Clip& c) {
    c.crop = core::Animatable<core::Rect>::constant(core::Rect{});
    c.transform = core::Animatable<core::Transform>::constant(core::Transform::identity());
  });
  pane.harness.frames(2);
  const ItemRecord* left = pane.icon("Align left");
  ASSERT_NE(left, nullptr);
  // Read again because set_clip() put in a new history and the earlier count no longer applies.
  steps = depth();
  pane.harness.frames(30);
  pane.harness.move_to(left->centre());
  // Press and release fall into different frames because ImGui samples the mouse button once per
  // frame; set and cleared between two frames, the click would go unseen.
  ImGui::GetIO().MouseDown[0] = true;
  pane.harness.frame();
  ImGui::GetIO().MouseDown[0] = false;
  pane.harness.frames(2);
  EXPECT_EQ(depth(), steps + 1);
  const core::Transform t = clip(0).transform.value_at(Time::ZERO);
  // At 1080 high the 4:3 picture is 1440 wide, 0.75 of the frame. Position counts in fractions of
  // the frame, so closing the left gap of 0.125 means -0.125; the vertical position isn't touched.
  EXPECT_FLOAT_EQ(t.position[0], -0.125f);
  EXPECT_FLOAT_EQ(t.position[1], 0.0f);
}

TEST_F(Inspector, TypedSpeedsAreKeptInRangeAndTitlesKeepTheirs) {
  // A generated title takes the place of c2 on track 1. It has no media(), so a speed written to
  // the whole selection must pass it by.
  set_clip(1, [](core::Clip& c) { c = core::Clip::generated("t1", core::TitleContent{{}, Time{8, 1}}, Time{2, 1}); });
  app().edit.selection = {"c1", "t1"};
  InspectorPaneUi pane(app());
  struct Case {
    const char* typed;
    float stored;
  };
  // The rows build on each other, each changing the speed the one before stored, so each is a real
  // edit with its own undo step. The last leaves 2, which the check after the loop needs.
  for (const Case c : {Case{"150", 100.0f}, Case{"0.001", 0.01f}, Case{"2", 2.0f}}) {
    SCOPED_TRACE(c.typed);
    const std::size_t steps = depth();
    pane.type_into("Speed.value", c.typed);
    EXPECT_FLOAT_EQ(clip(0).media()->speed, c.stored);
    EXPECT_EQ(depth(), steps + 1);
    EXPECT_EQ(app().edit.status_line, fmt::format("Speed {:.2f}x", c.stored));
  }
  EXPECT_EQ(clip(1).media(), nullptr);
  // Speed changes how long a media clip lasts; the title selected beside it must still last its 8
  // s.
  EXPECT_EQ(clip(1).timeline_duration(), (Time{8, 1}));

  // A rate within 0.0001 of the shown one writes nothing.
  const std::size_t steps = depth();
  // 2.00001 differs from the stored 2 by 0.00001, under the 0.0001 threshold, so confirming a
  // field without a real change adds no undo step.
  pane.type_into("Speed.value", "2.00001");
  EXPECT_EQ(depth(), steps);
}

TEST_F(Inspector, PositionDragOnKeyframedClipsIsOneStepWithAKeyframeEach) {
  // Both keyframed at their clip time 0; the playhead at 3 s is 3 s into c1 and 1 s
  // into c2.
  for (std::size_t track : {0u, 1u}) {
    // Each call copies the current document into a new history, so the second keeps the keyframing
    // the first one started. Each clip then holds one keyframe, at its local 0.
    set_clip(track, [](core::Clip& c) { c.transform.start_keyframing(Time::ZERO); });
  }
  app().edit.selection = {"c1", "c2"};
  InspectorPaneUi pane(app());
  const std::size_t steps = depth();
  pane.harness.drag("Position.x", ImVec2(40.0f, 0.0f), 10);
  pane.harness.frames(2);
  EXPECT_EQ(depth(), steps + 1);
  const auto* k1 = clip(0).transform.keyframes();
  const auto* k2 = clip(1).transform.keyframes();
  ASSERT_NE(k1, nullptr);
  ASSERT_NE(k2, nullptr);
  // Two keyframes, not one for each frame of the drag: later frames rewrite the keyframe at the
  // playhead, whose local time is 3 s in c1 and 3 - 2 = 1 s in c2.
  ASSERT_EQ(k1->size(), 2u);
  ASSERT_EQ(k2->size(), 2u);
  EXPECT_EQ((*k1)[1].time, (Time{3, 1}));
  EXPECT_EQ((*k2)[1].time, (Time{1, 1}));
  EXPECT_GT((*k1)[1].value.position[0], 0.0f);
  // Both clips must end at the same value, since both started from the same position and were
  // moved by the same drag.
  EXPECT_EQ((*k1)[1].value.position[0], (*k2)[1].value.position[0]);
  EXPECT_EQ((*k1)[0].value.position[0], 0.0f) << "the earlier keyframe keeps its value";

  // Undo takes the whole drag back.
  ASSERT_TRUE(undo(app().edit));
  EXPECT_EQ(clip(0).transform.keyframes()->size(), 1u);
}

// A video clip and its linked audio selected: keyframing and editing the transform
// reach the picture alone, and the saved project keeps the audio clip's transform.
TEST_F(Inspector, TransformEditsLeaveTheLinkedAudioClipAsItWas) {
  for (std::size_t track : {0u, 2u}) set_clip(track, [](core::Clip& c) { c.link_id = "l1"; });
  app().edit.selection = {"c1", "g1"};
  // A copy, not a reference, so the comparison at the end is with the state before the pane
  // touched anything.
  const core::Animatable<core::Transform> sound = clip(2).transform;
  InspectorPaneUi pane(app());
  pane.harness.click("the transform.animate");
  pane.harness.frames(1);
  pane.type_into("Scale.x", "50");
  pane.type_into("Position.x", "-300");
  ASSERT_TRUE(clip(0).transform.is_keyframed());
  // Read at 3 s because the playhead stands there and c1 starts at 0; the edits went into the
  // keyframe at that local time.
  const core::Transform picture = clip(0).transform.value_at(Time{3, 1});
  EXPECT_FLOAT_EQ(picture.scale[0], 0.5f);
  EXPECT_FLOAT_EQ(picture.scale[1], 0.5f);
  // Position is typed in pixels and stored as a fraction of the frame width: -300 / 1920 =
  // -0.15625.
  EXPECT_FLOAT_EQ(picture.position[0], -0.15625f);
  EXPECT_EQ(clip(2).transform, sound);

  const std::filesystem::path path = *root_ / "linked.quarn";
  save_project_file(app().edit, app().document, app().view, path);
  std::ifstream in(path);
  // The empty braces are a default istreambuf_iterator, which marks the end of the stream, so the
  // whole file is read.
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const auto saved = core::Project::from_json_str(text);
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  const core::Track& audio = saved->sequences[0].tracks[2];
  ASSERT_EQ(audio.clips.size(), 1u);
  // Checked again after saving and loading, so a transform that changes on the way through the
  // file is caught as well as one the pane wrote.
  EXPECT_EQ(audio.clips[0].transform, sound) << text;
  EXPECT_TRUE(saved->sequences[0].tracks[0].clips[0].transform.is_keyframed());
}

TEST_F(Inspector, AudioSectionFollowsTheSelection) {
  InspectorPaneUi pane(app());
  // c1 is a clip on a video track selected alone, so the section shows this line in place of the
  // gain controls.
  EXPECT_TRUE(testing::has_text(pane.harness.draw_data(), "no audio in this selection"));
  EXPECT_EQ(pane.item("the gain.animate"), nullptr);

  app().edit.selection = {"c1", "g1"};
  pane.harness.frames(2);
  ASSERT_NE(pane.item("the gain.animate"), nullptr);
  const std::size_t steps = depth();
  pane.harness.click("the gain.animate");
  pane.harness.frames(1);
  EXPECT_EQ(depth(), steps + 1);
  EXPECT_TRUE(clip(2).gain.is_keyframed());
  // Starting gain keyframes also switches the property whose keyframes the timeline lanes show, so
  // the new keyframe appears there.
  EXPECT_EQ(app().timeline_tab.lane_keyframe_property, KeyframeProperty::Gain);
}

TEST_F(Inspector, PitchAndFreezeWriteEveryMediaClip) {
  app().edit.selection = {"c1", "c2"};
  InspectorPaneUi pane(app());
  const ItemRecord* pitch = pane.item("Pitch follows speed (tape)");
  ASSERT_NE(pitch, nullptr);
  EXPECT_EQ(pitch->hover_text.find("  "), std::string::npos) << pitch->hover_text;
  pane.harness.click("Pitch follows speed (tape)");
  pane.harness.frames(1);
  // The control and the stored flag are opposites: turning "Pitch follows speed" on sets
  // preserve_pitch to false, in both selected clips.
  EXPECT_FALSE(clip(0).media()->preserve_pitch);
  EXPECT_FALSE(clip(1).media()->preserve_pitch);
  EXPECT_EQ(app().edit.status_line, "Pitch follows speed, as on tape");

  pane.harness.frames(30);
  pane.harness.click("Freeze frame");
  pane.harness.frames(1);
  EXPECT_TRUE(clip(0).media()->freeze_frame);
  EXPECT_TRUE(clip(1).media()->freeze_frame);
  // This hover text is looked up after the freeze has been drawn, to show that the pane offers the
  // way back to normal play.
  EXPECT_NE(pane.icon("Play the clip forward again"), nullptr);
}

}  // namespace
}  // namespace quarn::ui
