// The seek policy, the recent queue and the target snapping of one decoder, on a
// 25 fps H.264 file with B-frames (time base 1/12800, one frame = 512 units).

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "quarn/video/media_source.hpp"

namespace quarn::video {
namespace {

using core::Time;

const test::fs::path& h264_file() {
  static const auto file = test::make_media(
      "dec_h264.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -bf 3 -g 50 -pix_fmt yuv420p");
  return file;
}

MediaDecoder open(const test::fs::path& file) {
  auto d = MediaSource::open_input(file.string(), Threading{});
  EXPECT_TRUE(d.has_value()) << d.error().message();
  return std::move(*d);
}

DecodeOptions options(std::uint64_t budget = 8u << 20) {
  DecodeOptions o;
  o.tolerance = Time::create(1, 50);
  o.recent_budget = budget;
  return o;
}

const AbortCheck never = [] { return false; };

TEST(MediaDecoder, OpensWithStreamFacts) {
  MediaDecoder d = open(h264_file());
  EXPECT_EQ(d.time_base().num, 1);
  EXPECT_EQ(d.time_base().den, 12800);
  EXPECT_EQ(d.frame_step(), 512);
  EXPECT_EQ(d.gop_estimate(), 5);
  EXPECT_FALSE(d.last_pts().has_value());
}

TEST(MediaDecoder, TargetSnapsToStepOrIndex) {
  MediaDecoder d = open(h264_file());
  // Without an index 1.03 s (pts 13184) snaps down to the frame at 12800.
  EXPECT_EQ(d.target_pts(nullptr, Time::create(103, 100)), 12800);
  EXPECT_EQ(d.target_pts(nullptr, Time::create(-1, 100)), -512);
  // A frame's start reached from seconds lands up to half a nanosecond early and still
  // shows that frame; a whole nanosecond early is the frame before.
  EXPECT_EQ(d.target_pts(nullptr, Time::create(79'999'999, 2'000'000'000)), 512);
  EXPECT_EQ(d.target_pts(nullptr, Time::create(39'999'999, 1'000'000'000)), 0);
  const std::vector<std::int64_t> index{100, 600, 1100};
  EXPECT_EQ(d.target_pts(&index, Time::create(0, 1)), 100);                       // before the first entry
  EXPECT_EQ(d.target_pts(&index, Time::create(600, 12800)), 600);                 // exact entry
  EXPECT_EQ(d.target_pts(&index, Time::create(93'749'999, 2'000'000'000)), 600);  // half a ns early
  EXPECT_EQ(d.target_pts(&index, Time::create(1000, 12800)), 600);                // between entries: the earlier
  EXPECT_EQ(d.target_pts(&index, Time::create(99, 1)), 1100);                     // after the last
}

TEST(MediaDecoder, RepeatIsQueueHitAndSteppingNeverSeeksAgain) {
  MediaDecoder d = open(h264_file());
  const auto ref = test::reference_frames(h264_file());
  auto first = d.decode_until(nullptr, Time::create(40, 25), never, options());
  ASSERT_TRUE(first.frame);
  EXPECT_EQ(test::plane_md5(*first.frame), ref[40].md5);
  EXPECT_GT(first.frames_decoded, 0u);
  EXPECT_EQ(d.seeks(), 1u);
  EXPECT_EQ(d.last_pts(), 40 * 512);

  auto again = d.decode_until(nullptr, Time::create(40, 25), never, options());
  EXPECT_EQ(again.frame, first.frame);  // the same shared picture
  EXPECT_EQ(again.frames_decoded, 0u);

  for (int k = 41; k < 60; ++k) {
    auto step = d.decode_until(nullptr, Time::create(k, 25), never, options());
    ASSERT_TRUE(step.frame);
    EXPECT_EQ(test::plane_md5(*step.frame), ref[static_cast<std::size_t>(k)].md5) << k;
  }
  EXPECT_EQ(d.seeks(), 1u);
  EXPECT_GE(d.gop_estimate(), 1);
}

TEST(MediaDecoder, BackwardsSeeksUnlessQueued) {
  MediaDecoder d = open(h264_file());
  const auto ref = test::reference_frames(h264_file());
  // With the transport going backwards every frame on the way is kept.
  DecodeOptions reverse = options();
  reverse.reverse = true;
  reverse.skip_nonref = false;
  ASSERT_TRUE(d.decode_until(nullptr, Time::create(70, 25), never, reverse).frame);
  const auto seeks = d.seeks();
  auto queued = d.decode_until(nullptr, Time::create(66, 25), never, reverse);
  ASSERT_TRUE(queued.frame);
  EXPECT_EQ(queued.frames_decoded, 0u);
  EXPECT_EQ(d.seeks(), seeks);
  EXPECT_EQ(test::plane_md5(*queued.frame), ref[66].md5);

  // Without keeping, going back means a seek.
  MediaDecoder e = open(h264_file());
  ASSERT_TRUE(e.decode_until(nullptr, Time::create(70, 25), never, options()).frame);
  auto back = e.decode_until(nullptr, Time::create(60, 25), never, options());
  ASSERT_TRUE(back.frame);
  EXPECT_EQ(e.seeks(), 2u);
  EXPECT_EQ(test::plane_md5(*back.frame), ref[60].md5);
}

TEST(MediaDecoder, PastTheEndGivesLastPictureThenSeeks) {
  MediaDecoder d = open(h264_file());
  const auto ref = test::reference_frames(h264_file());
  // Still discarding non-reference pictures when the stream ends: the caller retries.
  auto skipped = d.decode_until(nullptr, Time::create(50, 1), never, options());
  EXPECT_FALSE(skipped.frame);
  EXPECT_TRUE(skipped.retry_without_skipping);
  DecodeOptions all = options();
  all.skip_nonref = false;
  auto out = d.decode_until(nullptr, Time::create(50, 1), never, all);
  ASSERT_TRUE(out.frame);
  EXPECT_EQ(test::plane_md5(*out.frame), ref.back().md5);
  EXPECT_FALSE(d.last_pts().has_value());
  ASSERT_TRUE(d.decode_until(nullptr, Time::create(1, 1), never, options()).frame);
  EXPECT_EQ(d.seeks(), 3u);
}

// Frame threads hold the last pictures of a file until the decoder is drained at
// its end; the drained ones are kept, so playing on to the last frame reads them
// from the queue instead of seeking back a keyframe distance for each.
TEST(MediaDecoder, PlayingToTheEndKeepsTheDrainedPictures) {
  const auto ref = test::reference_frames(h264_file());
  ASSERT_EQ(ref.size(), 100u);
  struct Row {
    const char* name;
    std::uint64_t budget;
    bool one_seek;  // whether the whole play-through decodes each picture once
  };
  const Row rows[] = {{"within the budget", 8u << 20, true}, {"zero budget keeps four", 0, false}};
  for (const Row& r : rows) {
    MediaDecoder d = open(h264_file());
    std::uint64_t decoded = 0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
      auto out = d.decode_until(nullptr, Time::create(static_cast<std::int64_t>(k), 25), never, options(r.budget));
      ASSERT_TRUE(out.frame) << r.name << " frame " << k;
      EXPECT_EQ(test::plane_md5(*out.frame), ref[k].md5) << r.name << " frame " << k;
      decoded += out.frames_decoded;
    }
    if (r.one_seek) {
      EXPECT_EQ(d.seeks(), 1u) << r.name;
      EXPECT_EQ(decoded, ref.size()) << r.name;
    } else {
      EXPECT_GT(d.seeks(), 1u) << r.name;
    }
  }
  // The pictures a request at the end got before by seeking back are the same.
  for (std::size_t k = ref.size() - 12; k < ref.size(); ++k) {
    MediaDecoder fresh = open(h264_file());
    auto out = fresh.decode_until(nullptr, Time::create(static_cast<std::int64_t>(k), 25), never, options());
    ASSERT_TRUE(out.frame) << k;
    EXPECT_EQ(test::plane_md5(*out.frame), ref[k].md5) << k;
  }
}

TEST(MediaDecoder, ZeroBudgetKeepsFourAndAbortClearsPosition) {
  MediaDecoder d = open(h264_file());
  for (int k = 70; k < 77; ++k) ASSERT_TRUE(d.decode_until(nullptr, Time::create(k, 25), never, options(0)).frame);
  // Trimming never goes below four pictures; the farthest from the target go first.
  ASSERT_EQ(d.recent().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(d.recent()[i].first, static_cast<std::int64_t>(73 + i) * 512);

  MediaDecoder e = open(h264_file());
  int polls = 0;
  auto aborted = e.decode_until(
      nullptr, Time::create(3, 1), [&] { return ++polls >= 1; }, options());
  EXPECT_FALSE(aborted.frame);
  EXPECT_EQ(polls, 1);
  EXPECT_FALSE(e.last_pts().has_value());
}

// Whether an abort is seen must not hang on how many pictures the decoder's threads
// hold back: a decode that reads past the first poll is asked once and stops, one
// that finishes sooner is never asked.
TEST(MediaDecoder, AbortIsSeenWhateverTheThreadCount) {
  const auto ref = test::reference_frames(h264_file());
  const Threading threadings[] = {{ThreadingKind::None, 0},  {ThreadingKind::Frame, 1}, {ThreadingKind::Frame, 2},
                                  {ThreadingKind::Frame, 3}, {ThreadingKind::Frame, 8}, {ThreadingKind::Slice, 2}};
  for (const Threading& threading : threadings) {
    const std::string name = (threading.kind == ThreadingKind::None    ? "none"
                              : threading.kind == ThreadingKind::Frame ? "frame x"
                                                                       : "slice x") +
                             std::to_string(threading.count);
    DecodeOptions o = options();
    o.threading = threading;
    // Frame 75 lies 25 frames after the keyframe at 50.
    auto far = MediaSource::open_input(h264_file().string(), threading);
    ASSERT_TRUE(far.has_value());
    int polls = 0;
    auto aborted = far->decode_until(
        nullptr, Time::create(3, 1), [&] { return ++polls >= 1; }, o);
    EXPECT_FALSE(aborted.frame) << name;
    EXPECT_EQ(polls, 1) << name;
    EXPECT_FALSE(far->last_pts().has_value()) << name;

    auto near = MediaSource::open_input(h264_file().string(), threading);
    ASSERT_TRUE(near.has_value());
    polls = 0;
    auto finished = near->decode_until(
        nullptr, Time::create(54, 25), [&] { return ++polls >= 1; }, o);
    ASSERT_TRUE(finished.frame) << name;
    EXPECT_EQ(test::plane_md5(*finished.frame), ref[54].md5) << name;
    EXPECT_EQ(polls, 0) << name;
  }
}

// What the recent queue holds after a few requests (and a trim, where given):
// the pictures kept before a seek's target and the tie rule of trimming.
TEST(MediaDecoder, RecentQueueBoundaries) {
  constexpr std::uint64_t kFrameBytes = 160 * 120 + 2 * 80 * 60;
  struct Row {
    const char* name;
    bool reverse;
    bool skip_nonref;
    std::vector<int> requests;                          // frame numbers, in order
    std::optional<std::pair<std::uint64_t, int>> trim;  // budget, target frame
    int first_kept;                                     // the queue holds every frame from here to the last request
    int last_kept;
  };
  const Row rows[] = {
      // A seek that discards non-reference pictures keeps 16 before the target, the
      // 16th included; one that decodes them all keeps 32.
      {"skipping keeps 16 before", true, true, {99}, std::nullopt, 83, 99},
      {"decoding all keeps 32 before", true, false, {99}, std::nullopt, 67, 99},
      // Frames 70 and 74 lie as far from 72: the newest goes.
      {"tie drops the newest", false, true, {70, 71, 72, 73, 74}, std::pair{4 * kFrameBytes, 72}, 70, 73},
  };
  for (const Row& r : rows) {
    MediaDecoder d = open(h264_file());
    DecodeOptions o = options();
    o.reverse = r.reverse;
    o.skip_nonref = r.skip_nonref;
    for (int k : r.requests) ASSERT_TRUE(d.decode_until(nullptr, Time::create(k, 25), never, o).frame) << r.name;
    if (r.trim) d.trim_recent(r.trim->first, std::int64_t(r.trim->second) * 512);
    std::vector<std::int64_t> held;
    for (const auto& [pts, frame] : d.recent()) held.push_back(pts);
    std::sort(held.begin(), held.end());
    std::vector<std::int64_t> expected;
    for (int k = r.first_kept; k <= r.last_kept; ++k) expected.push_back(std::int64_t(k) * 512);
    EXPECT_EQ(held, expected) << r.name;
  }
}

}  // namespace
}  // namespace quarn::video
