// Playback pacing: the picture arithmetic, the audio clock between device blocks, the
// shown/skipped tally, the frame loop's tally step and repaint answer on a real
// application, and the preview's cache key.
#include "quarn/ui/app/playback_pacing.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/preview_surface.hpp"
#include "quarn/ui/chrome/playback_readout.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/fake_clock.hpp"

namespace quarn::ui {
namespace {

using core::FrameRate;
using core::Time;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PlaybackPictures, PictureAtFloorsOnTheRateGrid) {
  struct Case {
    Time t;
    FrameRate rate;
    std::int64_t picture;
  };
  for (const Case c : {
           Case{Time{0, 1}, {30, 1}, 0}, Case{Time::create(1, 30), {30, 1}, 1},  // exactly on an edge
           Case{Time::create(29, 900), {30, 1}, 0},                              // a hair before it
           Case{Time::create(1001, 30000), {30000, 1001}, 1},                    // NTSC edges are exact
           Case{Time::create(1000, 30000), {30000, 1001}, 0},                    //
           Case{Time{-5, 1}, {30, 1}, 0},                                        // before zero
           Case{Time{7, 1}, {0, 1}, 0},                                          // no rate
           Case{Time{INT64_MAX, 1}, {60, 1}, INT64_MAX},                         // saturates
       }) {
    EXPECT_EQ(picture_at(c.t, c.rate), c.picture) << c.t.num << "/" << c.t.den << " at " << c.rate.num;
  }
}

TEST(PlaybackPictures, NextPictureIsDueAtItsEdgeScaledBySpeed) {
  const FrameRate rate{30, 1};
  EXPECT_EQ(until_next_picture(Time::ZERO, rate, 1.0), std::chrono::nanoseconds(33'333'334));
  // A third of the way into picture 3: two thirds of a period left, half that at 2x.
  const Time third = Time::create(10, 90);
  EXPECT_NEAR(static_cast<double>(until_next_picture(third, rate, 1.0)->count()), 22'222'222.0, 2.0);
  EXPECT_NEAR(static_cast<double>(until_next_picture(third, rate, 2.0)->count()), 11'111'111.0, 2.0);
  // Backwards the edge is the picture's own start.
  EXPECT_NEAR(static_cast<double>(until_next_picture(third, rate, -1.0)->count()), 11'111'111.0, 2.0);
  EXPECT_EQ(until_next_picture(third, rate, 0.0), std::nullopt);
  EXPECT_EQ(until_next_picture(third, FrameRate{0, 1}, 1.0), std::nullopt);
}

TEST(PlaybackPictures, AudioClockRunsOnBetweenBlocksByAtMostOne) {
  const Clock::time_point moved = Clock::time_point{} + 10s;
  AudioOutputStats s;
  s.position = 48'000;  // 1 s heard
  s.position_moved = moved;
  s.block_frames = 480;  // 10 ms blocks
  const Time one{1, 1};
  EXPECT_EQ(audio_clock_at(s, moved), one);
  EXPECT_EQ(audio_clock_at(s, moved + 4ms), core::time_from_secs(1.004));
  EXPECT_EQ(audio_clock_at(s, moved + 500ms), core::time_from_secs(1.010)) << "a stalled device stops the clock";
  EXPECT_EQ(audio_clock_at(s, moved - 1ms), one);
  s.block_frames = 0;  // no block yet: the position as it is
  EXPECT_EQ(audio_clock_at(s, moved + 4ms), one);
}

TEST(PlaybackPictures, TheAudioClockNeverStepsThePlayheadBackByABlock) {
  AudioOutputStats s;
  s.block_frames = 480;  // 10 ms
  const Time playhead = core::time_from_secs(2.0);
  EXPECT_EQ(held_audio_clock(core::time_from_secs(2.004), playhead, s), core::time_from_secs(2.004));
  EXPECT_EQ(held_audio_clock(core::time_from_secs(1.995), playhead, s), playhead) << "the run-on overshot";
  EXPECT_EQ(held_audio_clock(core::time_from_secs(1.5), playhead, s), core::time_from_secs(1.5)) << "a seek";
  s.block_frames = 0;
  EXPECT_EQ(held_audio_clock(core::time_from_secs(1.995), playhead, s), core::time_from_secs(1.995));
}

TEST(PlaybackTallyCounts, ShownSkippedAndInterruptions) {
  PlaybackTally t;
  t.on_frame(10, false);  // play starts on picture 10, not decoded yet
  t.on_frame(10, true);   // now it is
  t.on_frame(10, true);   // drawn again: counted once
  t.on_frame(11, true);
  t.on_frame(14, true);  // 12 and 13 were passed
  EXPECT_EQ(t.counts().shown, 3u);
  EXPECT_EQ(t.counts().skipped, 2u);
  EXPECT_EQ(t.counts().draws, 5u);
  t.on_frame(15, false);
  t.on_frame(16, false);  // 15 passed without its picture
  t.interrupt(18);        // stopped on 18: 16 and 17 were due and never shown
  EXPECT_EQ(t.counts().skipped, 5u);
  EXPECT_FALSE(t.running());
  // A fresh start anywhere, backwards included, owes nothing for the jump.
  t.on_frame(3, true);
  EXPECT_EQ(t.counts().shown, 4u);
  EXPECT_EQ(t.counts().skipped, 5u);
  EXPECT_EQ(t.counts().due(), 9u);
  t.reset();
  EXPECT_EQ(t.counts(), PlaybackCounts{});
}

TEST(PlaybackTallyCounts, ReadoutLines) {
  PlaybackCounts c;
  c.shown = 598;
  c.skipped = 2;
  c.draws = 640;
  c.playing = 20s;
  c.cpu = 13s;
  const auto lines = playback_readout_lines(c);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "  600 pictures due, 598 shown, 2 skipped");
  EXPECT_EQ(lines[1], "  640 draws in 20.0 s (32.0 a second), CPU 13.00 s (65% of a core)");
  EXPECT_EQ(playback_readout_lines(PlaybackCounts{})[1],
            "  0 draws in 0.0 s (0.0 a second), CPU 0.00 s (0% of a core)");
}

using fixtures::FakeClock;

class PacedApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app = testing::make_headless_app();
    ASSERT_NE(app, nullptr);
    app->transport.now_fn = clock.fn();
    app->transport.clock = clock.fn()();
    core::Project next = app->project();
    core::Sequence& seq = next.sequences[0];
    seq.target.fps = FrameRate{30, 1};
    for (int i = 0; i < 3; ++i)
      seq.tracks[0].clips.mut().push_back(
          core::Clip::create("c" + std::to_string(i), "m1", Time{0, 1}, Time{10, 1}, Time{10 * i, 1}));
    core::history_commit(app->edit.history, std::move(next));
    resync_audio(*app);
  }
  // One frame as the loop runs it: clock advance, the preview shown (or not), the tally.
  void frame(std::chrono::nanoseconds elapsed, bool shown) {
    clock.advance(elapsed);
    PlaybackPacing& p = app->decoding.pacing;
    p.advanced_from = app->edit.playhead;
    app->transport.advance_clock(std::nullopt);
    p.advanced_to = app->edit.playhead;
    if (shown) p.shown_playhead = app->edit.playhead;
    tally_playback(app->edit, app->transport, app->decoding);
  }
  FakeClock clock;
  std::unique_ptr<App> app;
};

TEST_F(PacedApp, FramesOnTimeSkipNothingAndALateOneSkipsWhatItPassed) {
  app->edit.transport = ShuttleState::Playing;
  frame(0ms, true);  // picture 0
  for (int i = 0; i < 29; ++i) frame(std::chrono::nanoseconds(33'333'334), true);
  const PlaybackCounts& c = app->decoding.pacing.tally.counts();
  EXPECT_EQ(c.shown, 30u);
  EXPECT_EQ(c.skipped, 0u);
  EXPECT_EQ(c.playing, std::chrono::nanoseconds(29LL * 33'333'334));
  frame(100ms, true);  // three pictures on: two of them never shown
  EXPECT_EQ(c.skipped, 2u);
  EXPECT_EQ(c.shown, 31u);
}

TEST_F(PacedApp, ASeekWhilePlayingIsNoSkip) {
  app->edit.transport = ShuttleState::Playing;
  frame(0ms, true);
  frame(34ms, true);
  // A key moved the playhead between frames; a click on the ruler within one.
  app->edit.playhead = Time{12, 1};
  frame(34ms, true);
  EXPECT_EQ(app->decoding.pacing.tally.counts().skipped, 0u);
  frame(34ms, true);
  app->edit.playhead = Time{2, 1};
  tally_playback(app->edit, app->transport, app->decoding);
  EXPECT_EQ(app->decoding.pacing.tally.counts().skipped, 0u);
  EXPECT_EQ(app->decoding.pacing.tally.counts().shown, 4u);
}

TEST_F(PacedApp, RepaintWaitsForTheNextPicture) {
  EXPECT_EQ(repaint_answer(*app, clock.fn()()), Repaint::none());
  app->edit.transport = ShuttleState::Playing;
  app->edit.playhead = Time::create(10, 90);  // a third into picture 3
  // Incomplete: the decoder's repaint request may wake it sooner.
  const Repaint waiting = repaint_answer(*app, clock.fn()());
  EXPECT_EQ(waiting.kind, Repaint::Kind::after);
  EXPECT_TRUE(waiting.wake_on_request);
  EXPECT_NEAR(static_cast<double>(waiting.delay.count()), 22'222'222.0 + 1e6, 2.0);
  app->decoding.pacing.shown_playhead = app->edit.playhead;
  const Repaint paced = repaint_answer(*app, clock.fn()());
  EXPECT_FALSE(paced.wake_on_request);
  EXPECT_EQ(paced.delay, waiting.delay);
  // Fast shuttling is paced no tighter than 8 ms.
  app->edit.transport = ShuttleState::Shuttling;
  app->transport.shuttle_speed = 8;
  EXPECT_EQ(repaint_answer(*app, clock.fn()()).delay, std::chrono::nanoseconds(8ms));
}

TEST_F(PacedApp, PreviewKeyFollowsThePictureNotTheRevision) {
  const PreviewFrameKey before = preview_frame_key(*app);
  ASSERT_EQ(before.layers.size(), 1u);
  EXPECT_EQ(before.layers[0].clip.id, "c0");
  // A drag of a clip away from the playhead edits in place and bumps the revision.
  const auto revision = app->edit.history.revision();
  core::UndoHistory& h = app->edit.history;
  core::Project moved = h.current();
  moved.sequences[0].tracks[0].clips.mut()[2].timeline_start = Time{25, 1};
  core::history_commit(h, std::move(moved));
  EXPECT_NE(app->edit.history.revision(), revision);
  EXPECT_EQ(preview_frame_key(*app), before);
  // The clip under the playhead changing its properties changes the key.
  core::Project faded = h.current();
  core::Transform half;
  half.opacity = 0.5f;
  faded.sequences[0].tracks[0].clips.mut()[0].transform = core::Animatable<core::Transform>::constant(half);
  core::history_commit(h, std::move(faded));
  EXPECT_NE(preview_frame_key(*app), before);
  // So do the playhead, the render size and a muted track.
  const PreviewFrameKey now = preview_frame_key(*app);
  app->edit.playhead = Time{1, 30};
  EXPECT_NE(preview_frame_key(*app), now);
  app->edit.playhead = Time::ZERO;
  app->view.preview_width = 640;
  EXPECT_NE(preview_frame_key(*app), now);
  app->view.preview_width = now.width;
  core::Project muted = h.current();
  muted.sequences[0].tracks[0].muted = true;
  core::history_commit(h, std::move(muted));
  EXPECT_TRUE(preview_frame_key(*app).layers.empty());
}

}  // namespace
}  // namespace quarn::ui
