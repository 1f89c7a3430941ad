// The Timeline tab on the editor model (no GL context) inside the headless toolkit:
// undo steps per gesture, lane trimming, locks, keyframe deletion, ruler scrubbing
// against the audio output's operations, and the transport bar.
#include "quarn/ui/timeline_tab/timeline_tab.hpp"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/testing/harness.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/logging_output.hpp"
#include "support/sandbox.hpp"
#include "support/timeline_fixtures.hpp"

namespace quarn::ui {
namespace {
using fixtures::media_clip;

namespace fs = std::filesystem;
namespace ev = timeline_event;
using core::Time;

// Records every call in order, scrubbing too.
class ScrubLoggingOutput final : public fixtures::LoggingOutput {
 public:
  using LoggingOutput::LoggingOutput;
  // The flag and the log change together, so is_scrubbing() answers with the last mode set and a
  // test can place each mode switch among the pause, seek and play calls in the same log.
  void set_scrub(bool on) override {
    scrubbing_ = on;
    log_.push_back(on ? "scrub on" : "scrub off");
  }
  bool is_scrubbing() const override { return scrubbing_; }
  // Both arguments are dropped, so the log tells when a scrub target was sent but not where it
  // pointed.
  void scrub_to(std::uint64_t, double) override { log_.push_back("scrub target"); }

 private:
  bool scrubbing_ = false;
};

class TimelineTab : public ::testing::Test {
 protected:
  // A failed ASSERT_NE returns before the callback is installed, and gtest then skips the test
  // body, so no frame can dereference a null app.
  void SetUp() override {
    app = Editor::create(std::nullopt);
    ASSERT_NE(app, nullptr);
    harness.set_ui([this] { timeline_tab_ui(*app, nullptr); });
  }
  // Two lanes; c1 (3 s at 1 s) on the second lane's video track, a1 on the first
  // lane's audio track; one commit.
  void fixture() {
    // The project is copied, changed and committed whole, so tests that read undo_depth() after
    // fixture() count from a settled document.
    core::Project next = app->project();
    core::Sequence& seq = next.sequences[0];
    // The starting tracks are dropped so that the indexes used by the tests are fixed: 0 is v1, 1
    // is a1, 2 is v2 and 3 is a2.
    seq.tracks.clear();
    for (auto [id, kind] : {std::pair{"v1", core::TrackKind::Video}, std::pair{"a1", core::TrackKind::Audio},
                            std::pair{"v2", core::TrackKind::Video}, std::pair{"a2", core::TrackKind::Audio}}) {
      seq.tracks.push_back(core::Track::create(id, kind));
    }
    // Index 2 is v2. The audio clip pushed next goes to index 1, the track a1, but its own id is
    // g1, and events for the clip must use that id.
    seq.tracks[2].clips.mut().push_back(media_clip("c1", 1.0, 3.0));
    seq.tracks[1].clips.mut().push_back(media_clip("g1", 0.0, 2.0));
    core::history_commit(app->edit.history, std::move(next));
    // The commit above goes straight to the history and not through apply_timeline_events, so the
    // audio side is brought up to date by hand.
    resync_audio(*app);
  }
  const core::Sequence& seq() const { return app->project().sequences[0]; }
  // Screen point of a time at a lane's vertical middle, from last frame's widget rectangle.
  ImVec2 at(double secs, std::size_t track) const {
    // The rectangle must already be set, which is why tests that ask for a point run a frame
    // first.
    const ScreenRect r = *app->view.timeline_rect;
    const TimelineViewState& v = app->view.timeline;
    // Horizontal scroll is not in the sum, so the mapping holds while scroll_x is 0. With a 140 px
    // header, 100 px/s, a 32 px ruler and 72 px tracks, at(2.0, 2) lies 140 + 200 = 340 px right
    // of the corner and 32 + 2 x 76 + 36 = 220 px below it.
    return {r.min.x + v.header_width + static_cast<float>(secs) * v.pixels_per_second,
            r.min.y + v.ruler_height + static_cast<float>(track) * (v.track_height + 4.0f) + v.track_height * 0.5f};
  }
  ImVec2 ruler(double secs) const {
    ImVec2 p = at(secs, 0);
    // The time mapping of at() is kept and just the height changes, to 10 px below the widget's
    // top edge, which falls in the ruler.
    p.y = app->view.timeline_rect->min.y + 10.0f;
    return p;
  }
  // The press gets a frame of its own before the pointer moves, and the release gets one after it
  // has stopped, so the widget sees a start, a number of continuing frames and an end. A count
  // below 1 would leave the pointer at its starting point.
  void press_drag_release(ImVec2 from, ImVec2 to, int frames) {
    ImGuiIO& io = ImGui::GetIO();
    harness.move_to(from);
    io.MouseDown[0] = true;
    harness.frame();
    for (int i = 1; i <= frames; ++i) {
      // Both casts matter, because integer division would give 0 until the last step. In a drag of
      // 6 frames from 1.0 s to 2.5 s, the third has t = 0.5 and points at 1.75 s; the last has t =
      // 1 and lands on the target.
      const float t = static_cast<float>(i) / static_cast<float>(frames);
      io.MousePos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      harness.frame();
    }
    io.MouseDown[0] = false;
    harness.frame();
  }
  // Returns the first match in the log's order. The reference points into the harness's log, so
  // callers take the centre or the text from it before they run another frame.
  const ItemRecord& item_with_hover(std::string_view prefix) {
    for (const ItemRecord& r : harness.items().items()) {
      if (r.hover_text.starts_with(prefix)) return r;
    }
    ADD_FAILURE() << "no item with hover text " << prefix;
    // A missing item is a non-fatal failure, so the caller goes on with this record; it is static
    // to outlive the returned reference.
    static const ItemRecord none;
    return none;
  }
  void click_at(ImVec2 p) {
    harness.move_to(p);
    harness.frames(20);  // out of double-click reach
    ImGui::GetIO().MouseDown[0] = true;
    harness.frame();
    ImGui::GetIO().MouseDown[0] = false;
    harness.frame();
  }

  // Members are destroyed in reverse order: the harness, whose callback uses the editor, goes
  // before the editor, and the sandbox goes last.
  fixtures::TestRoots sandbox{"timeline-tab"};
  std::unique_ptr<Editor> app;
  testing::Harness harness{testing::HarnessOptions{ImVec2(1200, 600)}};
};

TEST_F(TimelineTab, FiftyFrameClipDragIsOneUndoStepAndTrimsEmptiedLanes) {
  fixture();
  harness.frame();
  const core::Project before = app->project();
  const std::size_t depth = app->edit.history.undo_depth();
  // c1 from the second lane's video track up to the first lane's.
  press_drag_release(at(2.0, 2), at(4.0, 0), 50);
  EXPECT_EQ(app->edit.history.undo_depth(), depth + 1);
  ASSERT_EQ(seq().tracks.size(), 2u);  // the emptied second lane is gone, without a step
  ASSERT_EQ(seq().tracks[0].clips.size(), 1u);
  EXPECT_EQ(seq().tracks[0].clips[0].id, "c1");
  // The press at 2.0 s takes hold of c1 1 s after its start, so the drop at 4.0 s puts the start
  // at 3.0 s. The tolerance allows for the trip through pixels.
  EXPECT_NEAR(seq().tracks[0].clips[0].timeline_start.as_secs_f64(), 3.0, 1e-3);
  EXPECT_TRUE(app->edit.dirty);
  EXPECT_EQ(app->edit.selection, (std::set<std::string>{"c1"}));

  ASSERT_TRUE(undo(app->edit));
  // The comparison covers the whole project, so the single undo must bring back the trimmed lane
  // as well as the clip's old place.
  EXPECT_EQ(app->project(), before);
  EXPECT_EQ(app->edit.history.undo_depth(), depth);
}

TEST_F(TimelineTab, GainOnALockedTrackStillMakesItsStep) {
  fixture();
  {
    core::Project next = app->project();
    // Track 1 is a1, which holds g1, the clip the gain event below is addressed to.
    next.sequences[0].tracks[1].locked = true;
    core::history_commit(app->edit.history, std::move(next));
  }
  const core::Project before = app->project();
  const std::size_t depth = app->edit.history.undo_depth();
  const TimelineEvent e = ev::SetClipGain{"g1", core::Animatable<float>::constant(0.25f)};
  // The last argument tells whether this frame continues a gesture; false asks for an undo step of
  // its own.
  apply_timeline_events(*app, std::span(&e, 1), false);
  // The step is made although the lock keeps the gain as it was: the depth grows by one while the
  // project still equals the copy taken before.
  EXPECT_EQ(app->edit.history.undo_depth(), depth + 1);
  EXPECT_EQ(app->project(), before);
  // The property shown in the keyframe lane follows the event even when the edit itself has no
  // effect.
  EXPECT_EQ(app->timeline_tab.lane_keyframe_property, KeyframeProperty::Gain);

  // Lock, mute, unlock: the toggles reach locked tracks.
  const TimelineEvent toggles[] = {ev::ToggleMute{"a1"}, ev::ToggleLock{"a1"}};
  apply_timeline_events(*app, toggles, false);
  EXPECT_TRUE(seq().tracks[1].muted);
  EXPECT_FALSE(seq().tracks[1].locked);
  // One step comes from the gain and one from each toggle, so events in the same batch are not
  // merged when the continuing flag is false.
  EXPECT_EQ(app->edit.history.undo_depth(), depth + 3);
}

TEST_F(TimelineTab, DeletingTheOnlyKeyframeLeavesAConstant) {
  fixture();
  {
    core::Project next = app->project();
    // Times are fractions of a second, so the one keyframe sits at 1/2 s with the value 0.4.
    next.sequences[0].tracks[1].clips.mut()[0].gain =
        core::Animatable<float>::keyframed({{Time{1, 2}, 0.4f, core::Interpolation::Linear}});
    core::history_commit(app->edit.history, std::move(next));
  }
  // No keyframe lies at 1/3 s, so this deletion must find nothing and leave the one at 1/2 s in
  // place.
  const TimelineEvent wrong_time = ev::DeleteKeyframe{"g1", Time{1, 3}, KeyframeProperty::Gain};
  apply_timeline_events(*app, std::span(&wrong_time, 1), false);
  EXPECT_TRUE(seq().tracks[1].clips[0].gain.is_keyframed());
  const TimelineEvent e = ev::DeleteKeyframe{"g1", Time{1, 2}, KeyframeProperty::Gain};
  apply_timeline_events(*app, std::span(&e, 1), false);
  // The constant takes the value of the keyframe that was removed, so the clip sounds the same as
  // before.
  EXPECT_EQ(seq().tracks[1].clips[0].gain, core::Animatable<float>::constant(0.4f));
}

// The tab shows the keyframe menu while the widget's view state holds a target, and
// a secondary click away from any keyframe takes it down.
TEST_F(TimelineTab, KeyframeMenuShowsWhileTheWidgetKeepsItsTarget) {
  fixture();
  harness.frame();
  EXPECT_FALSE(testing::has_text(harness.draw_data(), "Delete keyframe"));
  // The target is written straight into the view state, with no click, to show that the menu
  // depends on this state alone.
  app->view.timeline.keyframe_menu = KeyframeMenuTarget{"g1", Time{1, 2}, KeyframeProperty::Gain};
  harness.frames(2);
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "Delete keyframe"));
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "Ease in / out"));

  ImGuiIO& io = ImGui::GetIO();
  // The fixture puts no clip on track 0, so a secondary click there cannot land on a keyframe.
  harness.move_to(at(6.0, 0));
  io.MouseDown[1] = true;
  harness.frame();
  io.MouseDown[1] = false;
  harness.frames(2);
  EXPECT_FALSE(app->view.timeline.keyframe_menu.has_value());
  EXPECT_FALSE(testing::has_text(harness.draw_data(), "Delete keyframe"));
}

TEST_F(TimelineTab, GestureEditsWriteInPlaceOnContinuingFrames) {
  fixture();
  const std::size_t depth = app->edit.history.undo_depth();
  const std::uint64_t revision = app->edit.history.revision();
  // Both moves name track index 2, where c1 already lies, so the start time is the one thing that
  // changes.
  const TimelineEvent first = ev::MoveClips{"c1", {}, Time{2, 1}, 2, false};
  const TimelineEvent next = ev::MoveClips{"c1", {}, Time{3, 1}, 2, false};
  apply_timeline_events(*app, std::span(&first, 1), false);
  apply_timeline_events(*app, std::span(&next, 1), true);
  // The same move is sent again on purpose: a pointer held still during a drag repeats its event,
  // and that must not add a step.
  apply_timeline_events(*app, std::span(&next, 1), true);
  EXPECT_EQ(app->edit.history.undo_depth(), depth + 1);
  // The revision counts writes and the depth counts steps: three applied moves raise the first by
  // at least 3 and the second by 1.
  EXPECT_GE(app->edit.history.revision(), revision + 3);
  EXPECT_EQ(seq().tracks[2].clips[0].timeline_start, (Time{3, 1}));
  // One undo goes back to 1 s, the start before the gesture, and not to the 2 s written by its
  // first frame.
  ASSERT_TRUE(undo(app->edit));
  EXPECT_EQ(seq().tracks[2].clips[0].timeline_start, (Time{1, 1}));
}

TEST_F(TimelineTab, ARefusedMoveOnAContinuingFrameLeavesTheDocumentAlone) {
  fixture();
  {
    core::Project next = app->project();
    // c2 takes 6 s to 8 s on c1's track and is the obstacle for the move below.
    next.sequences[0].tracks[2].clips.mut().push_back(media_clip("c2", 6.0, 2.0));
    core::history_commit(app->edit.history, std::move(next));
  }
  const TimelineEvent first = ev::MoveClips{"c1", {}, Time{2, 1}, 2, false};
  apply_timeline_events(*app, std::span(&first, 1), false);
  const std::uint64_t revision = app->edit.history.revision();
  const std::uint64_t pages = app->captions.pages_revision;

  // At 5 s the 3 s long c1 would reach 8 s and overlap c2, so the move is refused and c1 stays at
  // the 2 s set by the first frame.
  const TimelineEvent onto_c2 = ev::MoveClips{"c1", {}, Time{5, 1}, 2, false};
  apply_timeline_events(*app, std::span(&onto_c2, 1), true);
  EXPECT_EQ(app->edit.history.revision(), revision);
  EXPECT_EQ(app->captions.pages_revision, pages) << "no follow-up for an edit that changed nothing";
  EXPECT_EQ(seq().tracks[2].clips[0].timeline_start, (Time{2, 1}));

  // The gesture goes on after a refusal. At 1 s the clip ends at 4 s, clear of c2, so the edit and
  // its follow-up run again.
  const TimelineEvent back = ev::MoveClips{"c1", {}, Time{1, 1}, 2, false};
  apply_timeline_events(*app, std::span(&back, 1), true);
  EXPECT_GT(app->edit.history.revision(), revision);
  EXPECT_GT(app->captions.pages_revision, pages);
  EXPECT_EQ(seq().tracks[2].clips[0].timeline_start, (Time{1, 1}));
}

TEST_F(TimelineTab, SeekClampsAndBoxSelectionTakesLinkPartners) {
  fixture();
  // The end is set by hand so that the seek to 9 s has a known limit to be cut to.
  app->edit.sequence_end = Time{4, 1};
  const TimelineEvent seeks[] = {ev::Seek{Time{9, 1}}};
  apply_timeline_events(*app, seeks, false);
  EXPECT_EQ(app->edit.playhead, (Time{4, 1}));
  {
    core::Project next = app->project();
    next.sequences[0].tracks[2].clips.mut()[0].link_id = "L";
    next.sequences[0].tracks[1].clips.mut()[0].link_id = "L";
    core::history_commit(app->edit.history, std::move(next));
  }
  // The id "gone" matches no clip and is dropped. With false as the last argument c1 brings in g1
  // through their shared link id; with true, below, c1 is taken alone and replaces the earlier
  // selection.
  select_clips_in_box(app->edit, std::vector<std::string>{"c1", "gone"}, false);
  EXPECT_EQ(app->edit.selection, (std::set<std::string>{"c1", "g1"}));
  select_clips_in_box(app->edit, std::vector<std::string>{"c1", "gone"}, true);
  EXPECT_EQ(app->edit.selection, (std::set<std::string>{"c1"}));
}

TEST_F(TimelineTab, ScrubWhilePlayingPausesScrubsThenResumesAtThePlayhead) {
  fixture();
  std::vector<std::string> calls;
  app->audio_output = std::make_unique<ScrubLoggingOutput>(calls);
  app->edit.transport = ShuttleState::Playing;
  harness.frame();
  // The frame before this sets the timeline's rectangle and may log calls of its own, so the log
  // is emptied to begin with the gesture.
  calls.clear();
  press_drag_release(ruler(1.0), ruler(2.5), 6);
  EXPECT_EQ(app->edit.transport, ShuttleState::Playing);
  EXPECT_FALSE(app->transport.resume_after_scrub.has_value());
  EXPECT_NEAR(app->edit.playhead.as_secs_f64(), 2.5, 1e-3);
  // Scrub mode first, the pause from the stored state, then only scrub targets; at the
  // end scrub mode off and playing again from the playhead.
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls[0], "scrub on");
  EXPECT_EQ(calls[1], "pause");
  const std::size_t n = calls.size();
  EXPECT_EQ(calls[n - 3], "scrub off");
  // The expected sample is worked out from the playhead itself, not from 2.5 s, because the drag
  // ends on a pixel and the playhead may differ slightly.
  EXPECT_EQ(calls[n - 2], "seek " + std::to_string(seconds_to_sample_48k(app->edit.playhead.as_secs_f64())));
  EXPECT_EQ(calls[n - 1], "play");
  // Two calls at the start and three at the end are checked above, and the size assertion keeps
  // those from overlapping. With n = 8 this loop covers indexes 2, 3 and 4.
  for (std::size_t i = 2; i + 3 < n; ++i) EXPECT_EQ(calls[i], "scrub target") << i;
}

TEST_F(TimelineTab, ScrubWhileStoppedStaysStopped) {
  fixture();
  std::vector<std::string> calls;
  app->audio_output = std::make_unique<ScrubLoggingOutput>(calls);
  harness.frame();
  press_drag_release(ruler(1.0), ruler(2.0), 4);
  EXPECT_EQ(app->edit.transport, ShuttleState::Stopped);
  ASSERT_FALSE(calls.empty());
  // A resumed transport would end the log with "play", as in the test above; here the last call
  // must be the pause.
  EXPECT_EQ(calls.back(), "pause");
}

TEST_F(TimelineTab, TransportBarControls) {
  fixture();
  app->edit.sequence_end = Time{10, 1};
  app->edit.playhead = Time{7, 2};
  harness.frame();
  EXPECT_TRUE(testing::has_text(harness.draw_data(), "3.500s / 10.000s"));
  bool found = false;
  // The label is compared in full, with its padding, while the drawn text above is searched for
  // without it.
  for (const ItemRecord& r : harness.items().items()) found = found || r.label == "   3.500s /   10.000s";
  EXPECT_TRUE(found);

  // The item is looked up again for each click because its hover text changes once the transport
  // shuttles; the prefix "Rewind" fits both forms.
  for (int i = 0; i < 4; ++i) click_at(item_with_hover("Rewind").centre());
  EXPECT_EQ(app->edit.transport, ShuttleState::Shuttling);
  EXPECT_EQ(app->transport.shuttle_speed, -8);
  // One more frame lets the hover text be built with the new speed before it is read.
  harness.frame();
  EXPECT_EQ(item_with_hover("Rewind (").hover_text,
            "Rewind (8x) / shuttle reverse" + shortcut_hint(app->keymap, core::ShortcutAction::ShuttleReverse));
  // Without this check the comparison above would also pass if the action had no shortcut and the
  // hint were empty.
  EXPECT_FALSE(shortcut_hint(app->keymap, core::ShortcutAction::ShuttleReverse).empty());
  // Four clicks have reached -8, and a fifth must leave it there, so this is the fastest reverse
  // speed.
  click_at(item_with_hover("Rewind").centre());
  EXPECT_EQ(app->transport.shuttle_speed, -8);

  // The heights start near the limits: one step down from 40 gives the floor of 32, and one step
  // up from 130 is cut to the ceiling of 132.
  app->view.timeline.track_height = 40.0f;
  click_at(item_with_hover("Decrease track height").centre());
  EXPECT_EQ(app->view.timeline.track_height, 32.0f);
  app->view.timeline.track_height = 130.0f;
  click_at(item_with_hover("Increase track height").centre());
  EXPECT_EQ(app->view.timeline.track_height, 132.0f);
  click_at(item_with_hover("Reset track height").centre());
  EXPECT_EQ(app->view.timeline.track_height, 72.0f);

  app->edit.selection.clear();
  harness.frame();
  const ItemRecord* del = harness.items().find("Delete");
  ASSERT_NE(del, nullptr);
  EXPECT_FALSE(del->enabled);
  EXPECT_FALSE(harness.items().find("Ripple")->enabled);
  const std::size_t depth = app->edit.history.undo_depth();
  // The click lands on the disabled button's own centre, and the undo depth must not move.
  click_at(del->centre());
  EXPECT_EQ(app->edit.history.undo_depth(), depth);

  // Split commits even with nothing under the playhead.
  app->edit.transport = ShuttleState::Stopped;
  app->edit.playhead = Time{9, 1};
  harness.frame();
  click_at(harness.items().find("Split")->centre());
  EXPECT_EQ(app->edit.history.undo_depth(), depth + 1);
}

// The time read-out keeps its width (each number right-aligned in eight characters),
// gains the signed speed only while shuttling at another speed than 1, and the In/Out
// read-out shows only while Out lies after In.
TEST_F(TimelineTab, TransportReadOuts) {
  fixture();
  struct Case {
    Time playhead, duration;
    ShuttleState state;
    int speed;
    std::optional<Time> in, out;
    std::string readout;
    std::string in_out;  // empty: no In/Out read-out
  };
  // Padding example: 3.500 has five characters and gets three spaces, while 12345.000 has nine,
  // overflows the field and makes the text wider. Equal In and Out points count as not after, so
  // they show nothing.
  const Case cases[] = {
      {Time{7, 2}, Time{10, 1}, ShuttleState::Stopped, 0, {}, {}, "   3.500s /   10.000s", ""},
      {Time{3, 2}, Time{10, 1}, ShuttleState::Playing, 1, {}, {}, "   1.500s /   10.000s", ""},
      {Time{0, 1}, Time{12345, 1}, ShuttleState::Stopped, 0, {}, {}, "   0.000s / 12345.000s", ""},
      {Time{2, 1}, Time{10, 1}, ShuttleState::Shuttling, -2, {}, {}, "   2.000s /   10.000s (-2x)", ""},
      {Time{2, 1}, Time{10, 1}, ShuttleState::Shuttling, 4, {}, {}, "   2.000s /   10.000s (4x)", ""},
      {Time{2, 1}, Time{10, 1}, ShuttleState::Shuttling, 1, {}, {}, "   2.000s /   10.000s", ""},
      {Time{1, 1}, Time{10, 1}, ShuttleState::Stopped, 0, Time{5, 4}, Time{7, 2}, "   1.000s /   10.000s",
       "in 1.250s -> out 3.500s"},
      {Time{1, 1}, Time{10, 1}, ShuttleState::Stopped, 0, Time{2, 1}, Time{2, 1}, "   1.000s /   10.000s", ""},
      {Time{1, 1}, Time{10, 1}, ShuttleState::Stopped, 0, Time{3, 1}, Time{2, 1}, "   1.000s /   10.000s", ""},
      {Time{1, 1}, Time{10, 1}, ShuttleState::Stopped, 0, Time{2, 1}, {}, "   1.000s /   10.000s", ""},
  };
  for (const Case& c : cases) {
    // All cases share one editor, so each sets all six fields; a value left from the case before
    // would change the labels.
    Transport& t = app->transport;
    t.edit.playhead = c.playhead;
    t.edit.sequence_end = c.duration;
    t.edit.transport = c.state;
    t.shuttle_speed = c.speed;
    t.edit.in_point = c.in;
    t.edit.out_point = c.out;
    harness.frame();
    std::vector<std::string> labels;
    for (const ItemRecord& r : harness.items().items()) {
      // The first test finds the time read-out and the second the In/Out one. Comparing the whole
      // list then also proves that an unwanted read-out is absent.
      if (r.label.find("s / ") != std::string::npos || r.label.starts_with("in ")) labels.push_back(r.label);
    }
    std::vector<std::string> expected{c.readout};
    if (!c.in_out.empty()) expected.push_back(c.in_out);
    EXPECT_EQ(labels, expected) << c.readout;
    EXPECT_TRUE(testing::has_text(harness.draw_data(), c.readout)) << c.readout;
  }
}

}  // namespace
}  // namespace quarn::ui
