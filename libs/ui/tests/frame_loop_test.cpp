// The frame loop's steps on the editor model (no GL context; the preview's on the App
// with the headless GPU): the transport on an injected clock, the shortcut table, the
// shared operations, job polling and the repaint answer.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <type_traits>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/settings/store.hpp"
#include "quarn/platform/fnv.hpp"
#include "quarn/testing/children.hpp"
#include "quarn/testing/eventually.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/clip_queries.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/file_drop.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/preview_surface.hpp"
#include "quarn/ui/app/transport.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/fake_clock.hpp"
#include "support/sandbox.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using core::ShortcutAction;
using core::Time;
using std::chrono::seconds;

using fixtures::FakeClock;

// A transport on an edit state of its own, as the editor holds them.
struct TransportOn {
  // The transport's last tick is set to the fake time as well. Otherwise the first advance would
  // measure from a reading of another clock and jump by an arbitrary amount.
  TransportOn(const FakeClock& clock, Time duration) {
    transport.now_fn = clock.fn();
    transport.clock = clock.fn()();
    edit.sequence_end = duration;
  }
  // Declared before the transport, which is constructed on it and works on this same state through
  // t.edit.
  core::EditorState edit{core::Project{}};
  Transport transport{edit};
};

TEST(frame_loop_transport, StepsLandOnTheFrameGridHalvesAwayFromZero) {
  FakeClock clock;
  TransportOn t_on(clock, Time{100, 1});
  Transport& t = t_on.transport;
  // One frame at 30000/1001 fps lasts 1001/30000 s, and the playhead must hold exactly that
  // fraction, not a rounded decimal.
  ASSERT_TRUE(t.step_frames(1, 30000, 1001).has_value());
  EXPECT_EQ(t.edit.playhead, Time::create(1001, 30000));
  struct Case {
    double frames;
    std::int64_t n;
    std::int64_t expected_frame;
  };
  // The playhead is first rounded to a frame and then stepped: 0.49 becomes 0 and lands on 1, 0.5
  // becomes 1 and lands on 2. Steps that would go below zero, 0 - 1 and 3 - 10, stay at frame 0.
  for (const Case c : {Case{0.49, 1, 1}, Case{0.5, 1, 2}, Case{0.0, -1, 0}, Case{3.0, -10, 0}}) {
    t.edit.playhead = core::time_from_secs(c.frames / 30.0);
    ASSERT_TRUE(t.step_frames(c.n, 30, 1).has_value());
    EXPECT_EQ(t.edit.playhead, Time::create(c.expected_frame, 30)) << c.frames;
    EXPECT_EQ(t.edit.transport, ShuttleState::Stopped);
  }
  // 1000 frames are about 33.3 s, which from 99 s would pass the end, so the step is held at 100
  // s.
  t.edit.playhead = Time{99, 1};
  ASSERT_TRUE(t.step_frames(1000, 30, 1).has_value());
  EXPECT_EQ(t.edit.playhead, (Time{100, 1}));
  // A frame lasts denominator over numerator seconds, so a rate of 0/1 would divide by zero; it
  // comes back as an error value.
  EXPECT_EQ(t.step_frames(1, 0, 1).error().message(), "time denominator must be non-zero");
}

TEST(frame_loop_transport, TravelStopsAtTheEnds) {
  FakeClock clock;
  TransportOn t_on(clock, Time{2, 1});
  Transport& t = t_on.transport;
  t.apply_command(TransportCommand::PlayPause);
  clock.advance(seconds(1));
  // With no audio time given, the playhead moves by what the clock gained since the last tick,
  // here 1 s.
  t.advance_clock(std::nullopt);
  EXPECT_EQ(t.edit.playhead, (Time{1, 1}));
  EXPECT_EQ(t.edit.transport, ShuttleState::Playing);
  // Five more seconds would reach 6 s; the playhead is held at the 2 s end and the transport
  // stops.
  clock.advance(seconds(5));
  t.advance_clock(std::nullopt);
  EXPECT_EQ(t.edit.playhead, (Time{2, 1}));
  EXPECT_EQ(t.edit.transport, ShuttleState::Stopped);

  // A reverse shuttle started at the end does not stop there, and stops at 0/1.
  t.apply_command(TransportCommand::ShuttleReverse);
  // Half a second backwards at single speed from 2 s gives 3/2 s.
  clock.advance(std::chrono::milliseconds(500));
  t.advance_clock(std::nullopt);
  EXPECT_EQ(t.edit.playhead, Time::create(3, 2));
  EXPECT_EQ(t.edit.transport, ShuttleState::Shuttling);
  clock.advance(seconds(4));
  t.advance_clock(std::nullopt);
  EXPECT_EQ(t.edit.playhead, (Time{0, 1}));
  EXPECT_EQ(t.edit.transport, ShuttleState::Stopped);

  // Play on an empty sequence stops on the next tick; the audio clock leads while given.
  TransportOn empty_on(clock, Time{0, 1});
  Transport& empty = empty_on.transport;
  empty.apply_command(TransportCommand::PlayPause);
  empty.advance_clock(std::nullopt);
  EXPECT_EQ(empty.edit.transport, ShuttleState::Stopped);
  t.apply_command(TransportCommand::PlayPause);
  // The fake clock has not moved since the start, so the 3/4 s can come from the audio position
  // alone.
  t.advance_clock(Time::create(3, 4));
  EXPECT_EQ(t.edit.playhead, Time::create(3, 4));
}

TEST(frame_loop_transport, RangesZoomAndSamples) {
  FakeClock clock;
  TransportOn t_on(clock, Time{10, 1});
  Transport& t = t_on.transport;
  EXPECT_FALSE(time_range_from_in_out(t));
  t.edit.in_point = Time{2, 1};
  // Equal in and out points enclose nothing and count as no range, just like missing ones.
  t.edit.out_point = Time{2, 1};
  EXPECT_FALSE(time_range_from_in_out(t));
  t.edit.out_point = Time{3, 1};
  EXPECT_EQ(time_range_from_in_out(t)->duration, (Time{1, 1}));
  TimelineViewState view;
  // A width of zero and a range of half a millisecond must still give a finite zoom.
  zoom_to_range(view, Time{0, 1}, Time::create(1, 2000), 0.0f);
  EXPECT_FLOAT_EQ(view.pixels_per_second, 1000.0f);
  // 100 px over 1000000 s would be 0.0001 px per second, so the lower limit of 0.05 takes over.
  zoom_to_range(view, Time{0, 1}, Time{1000000, 1}, 100.0f);
  EXPECT_FLOAT_EQ(view.pixels_per_second, 0.05f);
  // Converting a negative, NaN or too large double to an unsigned integer is undefined in C++, so
  // these inputs are caught first: the first two give 0, the last the largest value. An ordinary
  // time is multiplied by 48000, so 1.5 s is sample 72000.
  EXPECT_EQ(seconds_to_sample_48k(-1.0), 0u);
  EXPECT_EQ(seconds_to_sample_48k(std::nan("")), 0u);
  EXPECT_EQ(seconds_to_sample_48k(1e300), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(seconds_to_sample_48k(1.5), 72000u);
}

// A start-up update check would keep the frame loop waking while it runs.
struct QuietRoots : fixtures::TestRoots {
  // The base constructor runs first, so the setting is written after the test's own roots are set
  // up.
  QuietRoots() : TestRoots("frame-loop") { core::settings::set_check_on_startup(false); }
};

// The editor model for every step that needs no GPU, the App for the preview's.
template <class Model>
class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The branch not taken is not instantiated, so the assignment has to fit just the model at
    // hand.
    if constexpr (std::is_same_v<Model, App>) {
      app = quarn::ui::testing::make_headless_app();
    } else {
      app = Editor::create(std::nullopt);
    }
    // A fatal failure in SetUp makes gtest skip the test body, which would otherwise use a null
    // pointer.
    ASSERT_NE(app, nullptr);
    // The model was created before the fake clock was known to it. The time source and both stored
    // times are replaced together, so that every difference the tests look at is taken on one
    // clock.
    app->transport.now_fn = clock.fn();
    app->transport.clock = clock.fn()();
    app->jobs.last_recovery_snapshot = clock.fn()();
  }
  // One 10 s media clip on the first video track.
  void add_clip(Time start) {
    // The edit is made on a copy and takes effect when it is committed to the history. Ids follow
    // the track's clip count, so the first clip is c0, which the loudness test relies on.
    core::Project next = app->project();
    core::Sequence& seq = next.sequences[0];
    seq.tracks[0].clips.mut().push_back(
        core::Clip::create("c" + std::to_string(seq.tracks[0].clips.size()), "m1", Time{0, 1}, Time{10, 1}, start));
    core::history_commit(app->edit.history, std::move(next));
    resync_audio(*app);
  }
  // A plain press of Space without modifiers, which the shortcut table maps to PlayPause.
  core::KeyInput space() {
    core::KeyInput in;
    in.events.push_back(core::KeyEvent{.key = core::Key::Space});
    return in;
  }
  // Members are destroyed in reverse order, so the app goes first, while the clock it reads and
  // the sandbox it runs in still exist.
  QuietRoots sandbox;
  FakeClock clock;
  std::unique_ptr<Model> app;
};
using FrameLoop = Loop<Editor>;
using FramePreview = Loop<App>;

TEST_F(FrameLoop, frame_loop_ShuttleTable) {
  // Presses the action several times and notes the signed speed after each: the shuttle speed
  // while shuttling, 1 for normal play, 0 when stopped.
  const auto speeds = [&](ShortcutAction action, int presses) {
    std::vector<int> seen;
    for (int i = 0; i < presses; ++i) {
      run_shortcut(*app, action);
      seen.push_back(app->edit.transport == ShuttleState::Shuttling ? app->transport.shuttle_speed
                     : app->edit.transport == ShuttleState::Playing ? 1
                                                                    : 0);
    }
    return seen;
  };
  // The first press is normal play, each further one doubles the speed, and 8 is the limit.
  EXPECT_EQ(speeds(ShortcutAction::ShuttleForward, 5), (std::vector<int>{1, 2, 4, 8, 8}));
  run_shortcut(*app, ShortcutAction::ShuttleStop);
  // Reverse is tried from normal play, where its first press must turn straight to -1 and not just
  // stop.
  run_shortcut(*app, ShortcutAction::PlayPause);
  EXPECT_EQ(speeds(ShortcutAction::ShuttleReverse, 5), (std::vector<int>{-1, -2, -4, -8, -8}));
  // The transport still runs at -8 here. One forward press goes directly to normal play, not down
  // through -4.
  run_shortcut(*app, ShortcutAction::ShuttleReverse);
  run_shortcut(*app, ShortcutAction::ShuttleForward);
  EXPECT_EQ(app->edit.transport, ShuttleState::Playing);
  // This press makes it a shuttle at 2, from which PlayPause stops; it does not fall back to
  // normal play.
  run_shortcut(*app, ShortcutAction::ShuttleForward);
  run_shortcut(*app, ShortcutAction::PlayPause);
  EXPECT_EQ(app->edit.transport, ShuttleState::Stopped);
}

TEST_F(FrameLoop, frame_loop_ZoomClamps) {
  auto& tl = app->view.timeline;
  struct Case {
    ShortcutAction action;
    float before, after;
    // A pointer to member lets one table cover both the horizontal zoom and the track height.
    float TimelineViewState::*field;
  };
  // Each start value lies so close to a limit that a full step would pass it: 5000 and 0.05 px per
  // second, 132 and 32 px of height. ZoomToFit runs with no clip added and ends at the upper
  // limit.
  for (const Case c : {Case{ShortcutAction::ZoomIn, 4500, 5000, &TimelineViewState::pixels_per_second},
                       Case{ShortcutAction::ZoomOut, 0.06f, 0.05f, &TimelineViewState::pixels_per_second},
                       Case{ShortcutAction::ZoomInVertical, 128, 132, &TimelineViewState::track_height},
                       Case{ShortcutAction::ZoomOutVertical, 40, 32, &TimelineViewState::track_height},
                       Case{ShortcutAction::ZoomToFit, 100, 5000, &TimelineViewState::pixels_per_second}}) {
    tl.*c.field = c.before;
    run_shortcut(*app, c.action);
    EXPECT_FLOAT_EQ(tl.*c.field, c.after);
  }
}

TEST_F(FrameLoop, frame_loop_MarkedRangeAndMarkers) {
  add_clip(Time{0, 1});
  // The in point lies after the out point, so nothing may be deleted: the status line asks for a
  // range and the unchanged revision shows that no undo step was made.
  app->edit.in_point = Time{4, 1};
  app->edit.out_point = Time{3, 1};
  const auto revision = app->edit.history.revision();
  run_shortcut(*app, ShortcutAction::DeleteMarkedRange);
  EXPECT_EQ(app->edit.status_line, "Set in and out points first (I / O)");
  EXPECT_EQ(app->edit.history.revision(), revision);

  // The range from 1 s to 3.5 s takes 2.5 s out of the 10 s clip, so the sequence ends at 15/2 s.
  // The playhead moves from 9 s to the cut, and both points are cleared.
  app->edit.in_point = Time{1, 1};
  app->edit.out_point = Time::create(7, 2);
  app->edit.playhead = Time{9, 1};
  run_shortcut(*app, ShortcutAction::DeleteMarkedRange);
  EXPECT_EQ(app->edit.status_line, "Removed 2.50s");
  EXPECT_EQ(app->edit.playhead, (Time{1, 1}));
  EXPECT_EQ(app->edit.sequence_end, Time::create(15, 2));
  EXPECT_FALSE(app->edit.in_point || app->edit.out_point);
  EXPECT_TRUE(app->edit.dirty);

  core::Project next = app->project();
  (void)add_marker(next.sequences[0], Time{1, 1}, "a");
  (void)add_marker(next.sequences[0], Time{2, 1}, "b");
  core::history_commit(app->edit.history, std::move(next));
  app->edit.playhead = Time{3, 1};
  // With two markers present the new one is named by its number, 3.
  run_shortcut(*app, ShortcutAction::AddMarker);
  EXPECT_EQ(app->edit.status_line, "Marker at 3.00s");
  EXPECT_EQ(app->project().sequences[0].markers.back().name, "Marker 3");
  // Undo takes back the last commit alone, so the two markers committed before it remain.
  EXPECT_TRUE(undo(app->edit));
  EXPECT_EQ(app->edit.status_line, "Undo");
  EXPECT_EQ(app->project().sequences[0].markers.size(), 2u);
}

TEST_F(FrameLoop, frame_loop_SpaceIgnoredBehindFocusAndModals) {
  // The last argument says that something else has the keyboard focus; Space must then not reach
  // the transport.
  run_shortcuts(*app, space(), true);
  EXPECT_EQ(app->edit.transport, ShuttleState::Stopped);
  // Each flag is set by itself and cleared again, so every one of these dialogs is shown to block
  // the key without help from another.
  for (bool DialogFlags::*flag : {&DialogFlags::settings, &DialogFlags::discard_changes, &DialogFlags::disarm_keyframes,
                                  &DialogFlags::unsaved_changes, &DialogFlags::hub, &DialogFlags::update_dialog}) {
    app->view.dialogs.*flag = true;
    run_shortcuts(*app, space(), false);
    EXPECT_EQ(app->edit.transport, ShuttleState::Stopped);
    app->view.dialogs.*flag = false;
  }
  // The same press now works, which proves that the focus and the dialogs were what stopped it
  // above.
  run_shortcuts(*app, space(), false);
  EXPECT_EQ(app->edit.transport, ShuttleState::Playing);
}

TEST_F(FrameLoop, frame_loop_OpenWithUnsavedChangesAsksFirst) {
  app->edit.dirty = true;
  // The project is not opened yet: the request is kept as a pending action while the dialog asks.
  run_shortcut(*app, ShortcutAction::OpenProject);
  EXPECT_TRUE(app->view.dialogs.discard_changes);
  ASSERT_TRUE(app->view.pending_action);
  EXPECT_EQ(app->view.pending_action->action, ProjectAction::Open);
}

TEST_F(FrameLoop, frame_loop_RepaintAnswer) {
  // Nothing is unsaved and nothing moves, so the loop may sleep until an event comes.
  EXPECT_EQ(repaint_answer(*app, clock.fn()()), Repaint::none());
  app->edit.dirty = true;
  clock.advance(seconds(12));
  // A recovery snapshot is due 30 s after the last one; 12 s have passed, so 18 s remain.
  EXPECT_EQ(repaint_answer(*app, clock.fn()()), Repaint::after(seconds(18)));
  // The snapshot's 18 s still stand, but the next picture is due sooner and wins.
  run_shortcut(*app, ShortcutAction::PlayPause);
  // Playing, the next frame is the next picture's (60 fps here), a millisecond late.
  EXPECT_EQ(repaint_answer(*app, clock.fn()()), Repaint::after(std::chrono::nanoseconds(16'666'667 + 1'000'000)));
}

// The strips being made wait while the transport plays or shuttles either way or an
// export runs, and go on once it stands, the export is gone or the editor is.
TEST_F(FrameLoop, frame_loop_FilmstripsWaitWhileTheTransportMovesOrAnExportRuns) {
  add_clip(Time{0, 1});
  // Runs the actions, then updates the hold from the state they leave. An empty list updates it
  // for the state as it stands.
  const auto held_after = [&](std::initializer_list<ShortcutAction> actions) {
    for (const ShortcutAction a : actions) run_shortcut(*app, a);
    hold_filmstrips_while_busy(app->jobs, app->transport);
    return app->jobs.filmstrip_hold->held();
  };
  EXPECT_FALSE(held_after({}));
  EXPECT_TRUE(held_after({ShortcutAction::PlayPause}));
  EXPECT_FALSE(held_after({ShortcutAction::PlayPause}));
  // It takes two presses to shuttle forward, since the first one is normal play; backwards one
  // press is enough.
  EXPECT_TRUE(held_after({ShortcutAction::ShuttleForward, ShortcutAction::ShuttleForward}));
  EXPECT_FALSE(held_after({ShortcutAction::ShuttleStop}));
  EXPECT_TRUE(held_after({ShortcutAction::ShuttleReverse}));
  EXPECT_FALSE(held_after({ShortcutAction::ShuttleStop}));
  // An export holds them too, standing or playing.
  app->jobs.export_job.emplace();
  EXPECT_TRUE(held_after({}));
  // Play and pause cancel out, so the transport stands again and the export alone keeps the strips
  // held.
  EXPECT_TRUE(held_after({ShortcutAction::PlayPause, ShortcutAction::PlayPause}));
  app->jobs.export_job.reset();
  EXPECT_FALSE(held_after({}));
  EXPECT_TRUE(held_after({ShortcutAction::ShuttleReverse}));
  // This handle keeps the hold alive past the editor, which is destroyed while the strips are held
  // and has to release them on its way out.
  const auto hold = app->jobs.filmstrip_hold;
  app.reset();
  EXPECT_FALSE(hold->held()) << "a strip stays stopped behind the editor";
}

// A strip started while the transport plays waits with its ffmpeg stopped, and lands
// once the transport stands.
TEST_F(FrameLoop, frame_loop_AStripStartedDuringPlaybackWaitsForItsEnd) {
  const fs::path video = sandbox.root / "strip.mp4";
  fs::create_directories(sandbox.root);
  // Two seconds at 10 fps make 20 small frames, enough for a strip and quick to encode.
  ASSERT_TRUE(test::make_media(test::split_args(
      "-f lavfi -i testsrc2=size=160x90:rate=10 -t 2 -c:v libx264 -g 10 -pix_fmt yuv420p " + video.string())));
  add_clip(Time{0, 1});
  run_shortcut(*app, ShortcutAction::PlayPause);
  // The hold is set before the strip starts, so the job begins in the held state.
  hold_filmstrips_while_busy(app->jobs, app->transport);
  start_filmstrip(app->jobs, app->media, "m1", video, false);
  // T is the state Linux gives a process stopped by a signal. The child may take a moment to
  // appear and stop, hence the repeated look.
  EXPECT_TRUE(test::eventually([] {
    const auto children = test::child_processes();
    return std::ranges::any_of(children, [](const test::ChildProcess& c) { return c.state == 'T'; });
  })) << "the strip's ffmpeg ran during playback";
  run_shortcut(*app, ShortcutAction::PlayPause);
  hold_filmstrips_while_busy(app->jobs, app->transport);
  // Finished strips are taken over by polling, so the wait has to poll; the job list empties once
  // the strip is done.
  EXPECT_TRUE(test::eventually([&] {
    poll_filmstrip_jobs(app->jobs, app->media);
    return app->jobs.filmstrips.empty();
  }));
  EXPECT_TRUE(app->media.filmstrip_cache.contains("m1"));
}

TEST_F(FrameLoop, frame_loop_RecoveryTimer) {
  const auto start = app->jobs.last_recovery_snapshot;
  app->edit.dirty = true;
  // One second short of the 30 s interval, so the call must leave the stored time alone.
  clock.advance(seconds(29));
  write_due_recovery_snapshot(*app);
  EXPECT_EQ(app->jobs.last_recovery_snapshot, start);
  // Exactly 30 s is already due.
  clock.advance(seconds(1));
  write_due_recovery_snapshot(*app);
  EXPECT_EQ(app->jobs.last_recovery_snapshot, start + seconds(30));
  // The write failed (none is possible yet): the next attempt waits another 30 s.
  clock.advance(seconds(29));
  write_due_recovery_snapshot(*app);
  EXPECT_EQ(app->jobs.last_recovery_snapshot, start + seconds(30));
  clock.advance(seconds(1));
  // The stored time moves on with each attempt, failed or not, so a failing write is tried every
  // 30 s and not every frame.
  write_due_recovery_snapshot(*app);
  EXPECT_EQ(app->jobs.last_recovery_snapshot, start + seconds(60));
}

// Deleting a marked range drops the lanes it leaves empty at the end only; an empty
// lane between used ones is the user's layout and stays.
TEST_F(FrameLoop, frame_loop_MarkedRangeKeepsEmptyLanesBetweenUsedOnes) {
  struct Case {
    const char* what;
    std::vector<std::optional<Time>> lanes;  // a 10 s clip's start in each lane, or an empty lane
    std::size_t lanes_after;
  } cases[] = {
      {"clip, empty, clip", {Time{0, 1}, std::nullopt, Time{0, 1}}, 3},
      {"clip, empty, clip, empty", {Time{0, 1}, std::nullopt, Time{0, 1}, std::nullopt}, 3},
      {"the last lane's clip lies in the range", {Time{0, 1}, std::nullopt, Time{20, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::Project next = app->project();
    // Each case clears the tracks and lays out its own lanes, so nothing of the case before it
    // remains.
    core::Sequence& seq = next.sequences[0];
    seq.tracks.clear();
    for (std::size_t lane = 0; lane < c.lanes.size(); ++lane) {
      (void)core::append_lane(seq);
      if (c.lanes[lane]) {
        // A lane's number is not its track's index, so the lane's video track has to be looked up.
        seq.tracks[core::track_in_lane(lane, core::TrackKind::Video)].clips.mut().push_back(
            core::Clip::create("c" + std::to_string(lane), "m1", Time{0, 1}, Time{10, 1}, *c.lanes[lane]));
      }
    }
    core::commit_edit(app->edit, std::move(next));
    // The range from 12 s to 35 s misses a clip at 0 to 10 s and covers one at 20 to 30 s. In the
    // third case that empties the last lane, and with the empty one before it two lanes go,
    // leaving one.
    app->edit.in_point = Time{12, 1};
    app->edit.out_point = Time{35, 1};
    run_shortcut(*app, ShortcutAction::DeleteMarkedRange);
    EXPECT_EQ(core::lane_count(app->project().sequences[0]), c.lanes_after);
  }
}

TEST_F(FramePreview, frame_loop_PreviewScaleAndRebuilds) {
  // The scale is rounded up to a step: 500 / 1080 is about 0.46 and gives 0.5. It is held between
  // 0.25 and 1, and a height that is not a number gives full size.
  EXPECT_DOUBLE_EQ(auto_preview_scale(500, 1080), 0.5);
  EXPECT_DOUBLE_EQ(auto_preview_scale(100, 1080), 0.25);
  EXPECT_DOUBLE_EQ(auto_preview_scale(-5, 1080), 0.25);
  EXPECT_DOUBLE_EQ(auto_preview_scale(std::nan(""), 1080), 1.0);
  EXPECT_DOUBLE_EQ(auto_preview_scale(5000, 1080), 1.0);
  app->view.preview_resolution = core::settings::PreviewResolution::Auto;
  app->view.preview_shown_height_px = 500;
  resize_preview_surface(*app);
  // Half of 1080 lines, from the 0.5 step above.
  EXPECT_EQ(app->view.preview_height, 540u);
  const auto before = app->rendering.rebuilds;
  const auto renders = app->rendering.renders;
  // Dragging the panel through 300 heights must not rebuild the surface each time; the scale moves
  // in steps, so the size changes just four times.
  for (int h = 501; h <= 800; ++h) {
    app->view.preview_shown_height_px = static_cast<float>(h);
    resize_preview_surface(*app);
  }
  EXPECT_EQ(app->rendering.rebuilds - before, 4u);
  EXPECT_EQ(app->rendering.renders - renders, 4u);  // the frame key changes with the size only
  EXPECT_NE(app->rendering.preview_texture, nullptr);
}

// A picture still being decoded has the preview composed again each frame until it
// comes; a missing medium's never comes, so its frame is composed once and kept.
TEST_F(FramePreview, frame_loop_MissingMediumIsComposedOnce) {
  add_clip(Time{0, 1});
  app->view.preview_shown_height_px = 500;
  resize_preview_surface(*app);
  auto renders = app->rendering.renders;
  // Nothing changes between these calls, yet each composes again, because m1 is not known to be
  // missing and its picture may still come.
  for (int i = 0; i < 3; ++i) resize_preview_surface(*app);
  EXPECT_EQ(app->rendering.renders - renders, 3u) << "the clip's picture is awaited";
  app->media.missing_media["m1"] = "/nowhere/m1.mp4";
  renders = app->rendering.renders;
  // The first call composes the frame with the medium now marked missing; the other four find
  // nothing changed and keep it.
  for (int i = 0; i < 5; ++i) resize_preview_surface(*app);
  EXPECT_EQ(app->rendering.renders - renders, 1u);
  // Anything else that changes the picture still composes it again.
  app->edit.playhead = Time{1, 1};
  // The count still runs from the same start, so this one new composition makes it two.
  resize_preview_surface(*app);
  EXPECT_EQ(app->rendering.renders - renders, 2u);
}

TEST_F(FrameLoop, frame_loop_DropTargets) {
  add_clip(Time{2, 1});
  app->view.media_bin_rect = ScreenRect{{0, 0}, {100, 100}};
  app->view.timeline_rect = ScreenRect{{0, 200}, {1000, 500}};
  app->view.timeline.pixels_per_second = 100;
  using K = DropTarget::Kind;
  EXPECT_EQ(drop_target_at(app->edit, app->view, std::nullopt).kind, K::AppendToEnd);
  // The point is the bin's far corner, so the edge still belongs to it.
  EXPECT_EQ(drop_target_at(app->edit, app->view, PointerPos{100, 100}).kind, K::MediaBinOnly);
  // 140 px of headers; a point 8 px right of the clip's start at 2 s snaps onto it.
  EXPECT_EQ(drop_target_at(app->edit, app->view, PointerPos{140 + 208, 250}), (DropTarget{K::InsertAt, Time{2, 1}}));
  // 250 px at 100 px per second is 2.5 s. The clip's start is 50 px away, too far to snap, so the
  // time stays as it is.
  EXPECT_EQ(drop_target_at(app->edit, app->view, PointerPos{140 + 250, 250}),
            (DropTarget{K::InsertAt, Time::create(5, 2)}));
  app->edit.playhead = Time{7, 1};
  // This point lies below the bin and above the timeline; a drop outside both goes in at the
  // playhead.
  EXPECT_EQ(drop_target_at(app->edit, app->view, PointerPos{500, 150}), (DropTarget{K::InsertAt, Time{7, 1}}));
}

// A drop on the timeline snaps as the timeline does: time zero first, exact times,
// strictly closer than the reach, with or without an active sequence.
TEST_F(FrameLoop, frame_loop_DropSnapsLikeTheTimeline) {
  add_clip(Time{40, 1});  // edges at 40 s and 50 s
  app->view.timeline_rect = ScreenRect{{0, 200}, {1000, 500}};
  TimelineViewState& tl = app->view.timeline;
  tl.pixels_per_second = 1;  // one second a pixel: the reach of 10 px is 10 s
  app->edit.playhead = Time{100, 1};
  struct Case {
    const char* what;
    float seconds;  // right of the headers
    Time expected;
    bool snapping = true;
    // Index of the active sequence; 7 names none in this project.
    std::size_t active = 0;
  } cases[] = {
      {"near zero", 5, Time{0, 1}},
      {"exactly the reach away stays", 30, Time{30, 1}},
      {"just inside the reach", 31, Time{40, 1}},
      {"a tie goes to the earlier candidate", 45, Time{40, 1}},
      {"the playhead", 96, Time{100, 1}},
      {"no active sequence: zero and the playhead", 96, Time{100, 1}, true, 7},
      {"no active sequence leaves the clips out", 39, Time{39, 1}, true, 7},
      {"snapping off", 31, Time{31, 1}, false},
  };
  // At 45 s both clip edges are 5 s away and the start at 40 s wins. At 39 s the start is just 1 s
  // away, yet without an active sequence it is no candidate and the time stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tl.snapping = c.snapping;
    app->edit.active_sequence = c.active;
    EXPECT_EQ(drop_target_at(app->edit, app->view, PointerPos{tl.header_width + c.seconds, 250}),
              (DropTarget{DropTarget::Kind::InsertAt, c.expected}));
  }
  app->edit.active_sequence = 0;
}

TEST_F(FrameLoop, frame_loop_SourceTimeAtPlayhead) {
  core::Project next = app->project();
  auto fast = core::Clip::create("fast", "m1", Time{4, 1}, Time{24, 1}, Time{10, 1});
  // At double speed the 20 s of source from 4 s to 24 s fill 10 s of the timeline, from 10 s to 20
  // s.
  fast.media()->speed = 2.0f;
  auto slow = core::Clip::create("slow", "m1", Time{0, 1}, Time{20, 1}, Time{0, 1});
  next.sequences[0].tracks[0].clips.mut().push_back(fast);
  next.sequences[0].tracks[1].clips.mut().push_back(slow);
  core::history_commit(app->edit.history, std::move(next));
  // The fast clip is 2 s in and shows 4 + 2 * 2 = 8 s of the source, the slow one shows 12 s.
  app->edit.playhead = Time{12, 1};
  EXPECT_EQ(source_time_at_playhead(app->edit, "m1"), (Time{12, 1}));  // the greater of 8 s and 12 s
  EXPECT_FALSE(source_time_at_playhead(app->edit, "other"));
  // Now the fast clip is ahead: 4 + 9 * 2 = 22 s against 19 s.
  app->edit.playhead = Time{19, 1};
  EXPECT_EQ(source_time_at_playhead(app->edit, "m1"), (Time{22, 1}));
}

TEST(frame_loop_operations, StretchNamesAndGains) {
  // FNV-1a 64 of "abc" is 0xe71fa2190541574b.
  EXPECT_EQ(stretch_key_hash("abc"), "41574b");
  EXPECT_EQ(stretch_key_hash(""), fmt::format("{:06x}", platform::kFnvOffset & 0xffffff));
  const auto paths = stretch_cache_paths("/c", "0123456789abcdef-clip", "abc");
  EXPECT_EQ(paths.pcm, fs::path("/c/0123456789abcdef-clip-stretch-41574b.pcm"));
  EXPECT_EQ(paths.json, fs::path("/c/0123456789abcdef-clip-stretch-41574b.pcm.json"));
  const std::vector<std::pair<std::string, float>> gains{{"a", -6.0f}, {"b", 20.0f}, {"a", 0.0f}};
  // Decibels become factors, so 20 dB is 10 and 0 dB is 1. The name a comes twice and its later
  // value wins.
  const auto map = gain_map_from_db(gains);
  EXPECT_FLOAT_EQ(map.at("a"), 1.0f);
  EXPECT_FLOAT_EQ(map.at("b"), 10.0f);
  std::set<std::string> keys{"x", "y", "z"};
  // Keys that are not wanted are removed, but a wanted key that is absent, like w, is not added.
  retain_wanted(keys, {"y", "w"});
  EXPECT_EQ(keys, (std::set<std::string>{"y"}));
}

TEST_F(FrameLoop, frame_loop_TranscriptionStatus) {
  // The test holds the sending end in place of the transcription worker, so it decides which
  // events each poll finds.
  auto ch = log::make_channel<TranscriptionEvent>();
  app->jobs.transcription.emplace(std::move(ch.receiver));
  ch.sender.send(TranscriptionStarted{"a"});
  ch.sender.send(TranscriptionProgress{"a", 0.25f});
  // Progress for b counts it as a second source although no start was sent for it. The mean of
  // 0.25 and 0.5 is 0.375, shown as 38%.
  ch.sender.send(TranscriptionProgress{"b", 0.5f});
  poll_transcription_events(*app);
  EXPECT_EQ(app->edit.status_line, "Transcribing 2 sources\u2026 38%");
  // With a finished, the line follows b alone, which stands at 50%.
  ch.sender.send(TranscriptionFinished{"a", {}});
  poll_transcription_events(*app);
  EXPECT_EQ(app->edit.status_line, "Transcribing\u2026 50%");
  // No source is left running, so the line changes from progress to the result.
  ch.sender.send(TranscriptionFinished{"b", {}});
  poll_transcription_events(*app);
  EXPECT_EQ(app->edit.status_line, "Transcribed 1 source");
  ch.sender.send(TranscriptionStarted{"c"});
  ch.sender.send(TranscriptionFailure{"c", "no model"});
  poll_transcription_events(*app);
  EXPECT_EQ(app->edit.status_line, "Transcription failed: no model");
  ch.sender.send(TranscriptionStarted{"d"});
  ch.sender.send(TranscriptionStarted{"e"});
  ch.sender.send(TranscriptionFinished{"d", {}});
  ch.sender.send(TranscriptionFinished{"e", {}});
  // Both sources start and finish within one poll, and the failure of c before them leaves no
  // trace in the count.
  poll_transcription_events(*app);
  EXPECT_EQ(app->edit.status_line, "Transcribed 2 sources");
}

TEST_F(FrameLoop, frame_loop_LoudnessAndExportResults) {
  // Both gains round to -3.0 dB, so one figure is shown; gains that differ after rounding, as
  // below, are shown as a range, followed by the number of clips held back by the peak limit.
  EXPECT_EQ(loudness_status(app->active_sequence(), 2, -3.02f, -2.98f, 0),
            "Normalized 2 clips to -14.0 LUFS (-3.0 dB)");
  EXPECT_EQ(loudness_status(app->active_sequence(), 1, -6.0f, 2.0f, 1),
            "Normalized 1 clip to -14.0 LUFS (-6.0 to +2.0 dB); 1 held at -1 dBTP");
  add_clip(Time{0, 1});
  // A worker with a ready answer replaces the measurement. It names c0, the clip just added, and
  // -6.0206 dB is a factor of 0.5.
  ASSERT_TRUE(log::spawn_named_worker(app->analysis.loudness, "quarn-loudness", [] {
    return std::vector<LoudnessGain>{{"c0", -6.0206f, false}};
  }));
  // The result is applied by the poll on this thread, so the loop counts on running() staying true
  // until a poll has taken it.
  while (app->analysis.loudness.running()) {
    poll_loudness_job(app->edit, app->analysis);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(app->edit.status_line, "Normalized 1 clip to -14.0 LUFS (-6.0 dB)");
  EXPECT_NEAR(app->project().sequences[0].tracks[0].clips[0].gain.value_at(Time{0, 1}), 0.5f, 1e-4f);

  app->jobs.export_job.emplace();
  ASSERT_TRUE(log::spawn_named_worker(app->jobs.export_job->worker, "export", [] {
    return ExportOutcome{ExportSummary{120, "/tmp/o.mp4", 2.5, false}};
  }));
  // The poll that takes the outcome also clears the job, which ends the loop.
  while (app->jobs.export_job) {
    poll_export_job(app->edit, app->jobs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(app->edit.status_line, "Exported 120 frames to /tmp/o.mp4 (2.50x realtime)");
}

}  // namespace
}  // namespace quarn::ui
