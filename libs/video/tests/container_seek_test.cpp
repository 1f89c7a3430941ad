// Containers whose seeking differs from MP4's: Matroska and WebM (cue points, a
// first picture after time 0), MPEG program and transport streams (seeking by
// timestamp search, landing anywhere near the end) and an MP3 whose only picture
// is its cover. Every request gives the picture ffmpeg shows at that time,
// checksum for checksum, through each way the editor asks for pictures.

#include <chrono>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "polling.hpp"
#include "quarn/video/async_source.hpp"
#include "quarn/video/frame_index.hpp"
#include "quarn/video/source_pool.hpp"

namespace quarn::video {
namespace {

using core::Time;
using test::eventually;

struct ContainerCase {
  const char* name;
  const char* file;
  const char* args;
  const char* ref_pix_fmt;
};

const ContainerCase kCases[] = {
    // The first picture at 0.41 s, off the 40 ms frame grid, with a keyframe a second later.
    {"Vp9LateFirstPicture", "seek_vp9_late.webm",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 "
     "-pix_fmt yuv420p -output_ts_offset 0.41",
     "yuv420p"},
    // With Opus beside it, whose pre-skip puts the first picture at 7 ms.
    {"Vp9OddSize", "seek_vp9_odd.webm",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3 -map 0:v -map 1:a "
     "-vf scale=161:121 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -pix_fmt yuv420p -c:a libopus",
     "yuv420p"},
    // With AAC beside it, whose priming puts the first picture at 23 ms.
    {"H264Yuv422Matroska", "seek_h264_422.mkv",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3 -map 0:v -map 1:a "
     "-c:v libx264 -bf 3 -g 25 -pix_fmt yuv422p -c:a aac",
     "yuv420p"},
    {"Mpeg2ProgramStream", "seek_mpeg2.mpg",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v mpeg2video -g 12 -bf 2 -q:v 4 -f mpeg", "yuv420p"},
    {"H264TransportStream", "seek_h264.ts",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -bf 3 -g 25 -pix_fmt yuv420p -f mpegts",
     "yuv420p"},
    {"Mp3CoverArt", "seek_cover.mp3",
     "-f lavfi -i sine=duration=3 -f lavfi -i testsrc2=size=64x48:rate=1:duration=1 -map 0:a -map 1:v -c:a libmp3lame "
     "-c:v mjpeg -disposition:v attached_pic",
     "yuvj420p"},
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ContainerSeek : public ::testing::TestWithParam<ContainerCase> {
 protected:
  void SetUp() override {
    const ContainerCase& c = GetParam();
    file_ = test::make_media(c.file, c.args);
    ASSERT_FALSE(file_.empty()) << "ffmpeg could not make " << c.file;
    ref_ = test::reference_frames(file_, c.ref_pix_fmt);
    ASSERT_FALSE(ref_.empty());
    auto probe = MediaSource::open_input(file_.string(), Threading{});
    ASSERT_TRUE(probe.has_value()) << probe.error().message();
    tb_ = probe->time_base();
  }

  // Index of the picture ffmpeg shows at `t`: the last at or before it, the first
  // before them all.
  std::size_t showing_at(Time t) const {
    std::size_t k = 0;
    for (std::size_t i = 0; i < ref_.size(); ++i)
      if (__int128(ref_[i].pts) * tb_.num * t.den <= __int128(t.num) * tb_.den) k = i;
    return k;
  }

  Time at_pts(std::int64_t pts) const { return Time::create(pts * tb_.num, static_cast<std::uint32_t>(tb_.den)); }

  // 100 random times (fixed seed) from 0 to a frame period past the last picture,
  // on the microsecond grid, after three fixed ones.
  std::vector<Time> random_times(unsigned seed) const {
    const auto micros = [&](std::int64_t pts) {
      return static_cast<std::int64_t>(__int128(pts) * tb_.num * 1000000 / tb_.den);
    };
    const std::int64_t period = ref_.size() > 1 ? micros(ref_.back().pts) - micros(ref_[ref_.size() - 2].pts) : 40000;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int64_t> pick(0, micros(ref_.back().pts) + period - 1);
    // Time 0 and the first picture's own period, where a seek finds no keyframe
    // before its time, come first.
    const std::int64_t first = micros(ref_.front().pts);
    std::vector<Time> times{Time::create(0, 1), Time::create(first, 1000000),
                            Time::create(first + period / 2, 1000000)};
    for (int i = 0; i < 100; ++i) times.push_back(Time::create(pick(rng), 1000000));
    return times;
  }

  // Each time, then two steps forward and two back from its picture, through the
  // pool; the count of wrong pictures, each one reported.
  int check_steps(SourcePool& pool, const std::vector<Time>& times, const char* how) {
    int wrong = 0;
    for (const Time t : times) {
      const std::size_t k = showing_at(t);
      std::vector<std::pair<Time, std::size_t>> steps{{t, k}};
      for (std::size_t s = 1; s <= 2 && k + s < ref_.size(); ++s) steps.emplace_back(at_pts(ref_[k + s].pts), k + s);
      for (std::size_t s = 1; s <= 2 && s <= k; ++s) steps.emplace_back(at_pts(ref_[k - s].pts), k - s);
      for (const auto& [when, expected] : steps) {
        const SharedFrame frame = pool.decode_frame_exact({"m", 0}, when);
        const std::string got = frame ? test::plane_md5(*frame) : std::string("<none>");
        if (got == ref_[expected].md5) continue;
        ++wrong;
        ADD_FAILURE() << GetParam().name << " " << how << ": at " << when.num << "/" << when.den << " got " << got
                      << ", ffmpeg shows picture " << expected << " of " << ref_.size();
      }
    }
    return wrong;
  }

  test::fs::path file_;
  std::vector<test::RefFrame> ref_;
  TimeBase tb_;
};

// An export pool has no frame index: each random time is a fresh seek or a short
// continue, with the steps around it.
TEST_P(ContainerSeek, ExportPoolWithoutIndex) {
  SourcePool pool(Time::create(1, 50));
  pool.recent_budget = 8u << 20;
  ASSERT_TRUE(pool.open_into("m", file_.string()).has_value());
  EXPECT_EQ(check_steps(pool, random_times(11), "without index"), 0);
}

TEST_P(ContainerSeek, PoolWithFrameIndex) {
  auto table = build_frame_index(file_);
  ASSERT_TRUE(table.has_value()) << table.error().message();
  SourcePool pool(Time::create(1, 50));
  pool.recent_budget = 8u << 20;
  ASSERT_TRUE(pool.open_into("m", file_.string()).has_value());
  ASSERT_TRUE(pool.set_frame_index("m", table->pts_entries));
  EXPECT_EQ(check_steps(pool, random_times(12), "with index"), 0);
}

// Each time asked of a decoder that has never decoded: nothing queued or
// continued from helps it.
TEST_P(ContainerSeek, FreshSeeks) {
  int wrong = 0;
  for (const Time t : random_times(13)) {
    SourcePool pool(Time::create(1, 50));
    ASSERT_TRUE(pool.open_into("m", file_.string()).has_value());
    const SharedFrame frame = pool.decode_frame_exact({"m", 0}, t);
    const std::string got = frame ? test::plane_md5(*frame) : std::string("<none>");
    const std::size_t k = showing_at(t);
    if (got == ref_[k].md5) continue;
    ++wrong;
    ADD_FAILURE() << GetParam().name << " fresh: at " << t.num << "/" << t.den << " got " << got
                  << ", ffmpeg shows picture " << k << " of " << ref_.size();
  }
  EXPECT_EQ(wrong, 0);
}

// The preview asks through its decode thread, one time after the other as a
// scrubbing user does, and shows what lands in the frame cache.
TEST_P(ContainerSeek, PreviewAsyncSource) {
  auto src = AsyncFrameSource::create(Time::create(1, 50), nullptr);
  ASSERT_TRUE(src->has_worker());
  ASSERT_TRUE(src->open_source("m", file_.string()).has_value());
  const FrameRequest req{"m", 0};
  std::optional<Time> previous;
  for (const Time t : random_times(14)) {
    // Asking again for the time already shown is no new request.
    if (std::exchange(previous, t) == t) continue;
    const auto inserted = src->frames_inserted();
    (void)src->frame_at(req, t);
    // Every request yields a picture, so a missing one fails here after the bound.
    ASSERT_TRUE(eventually([&] { return src->frames_inserted() > inserted; }))
        << GetParam().name << " no picture at " << t.num << "/" << t.den;
    const SharedFrame frame = src->frame_at(req, t);
    ASSERT_TRUE(frame);
    EXPECT_EQ(test::plane_md5(*frame), ref_[showing_at(t)].md5)
        << GetParam().name << " at " << t.num << "/" << t.den << ", ffmpeg shows picture " << showing_at(t);
  }
}

// The cover is decoded once and then shown at every time without reading the
// file again.
TEST(AttachedPicture, DecodedOnceForEveryTime) {
  const ContainerCase& c = kCases[std::size(kCases) - 1];
  const auto file = test::make_media(c.file, c.args);
  ASSERT_FALSE(file.empty());
  const auto ref = test::reference_frames(file, c.ref_pix_fmt);
  ASSERT_EQ(ref.size(), 1u);
  auto d = MediaSource::open_input(file.string(), Threading{});
  ASSERT_TRUE(d.has_value()) << d.error().message();
  EXPECT_TRUE(d->attached_picture());
  DecodeOptions o;
  o.recent_budget = 8u << 20;
  const auto first = d->decode_until(
      nullptr, Time::create(2, 1), [] { return false; }, o);
  ASSERT_TRUE(first.frame);
  EXPECT_EQ(test::plane_md5(*first.frame), ref[0].md5);
  EXPECT_EQ(first.frames_decoded, 1u);
  for (const Time t : {Time::create(0, 1), Time::create(29, 10), Time::create(99, 1)}) {
    const auto again = d->decode_until(
        nullptr, t, [] { return false; }, o);
    EXPECT_EQ(again.frame, first.frame);
    EXPECT_EQ(again.frames_decoded, 0u);
  }
  EXPECT_EQ(d->seeks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerSeek, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::video
