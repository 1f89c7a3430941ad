// The picture decoded at a time is the one ffmpeg itself decodes there, checksum
// for checksum, over formats whose decoding differs (B-frames, VP9, 10-bit 4:2:2
// ProRes, full-range MJPEG, a variable frame rate) and whose seeking differs
// (program and transport streams that land after the asked time, AVI counting in
// frames, an MP4 whose media data is cut off).

#include <fstream>
#include <ostream>
#include <random>

#include <gtest/gtest.h>

#include "media_fixture.hpp"
#include "quarn/video/frame_index.hpp"
#include "quarn/video/source_pool.hpp"

namespace quarn::video {
namespace {

using test::make_media;
using test::reference_frames;

struct AccuracyCase {
  const char* name;
  const char* file;
  const char* args;
  const char* ref_pix_fmt;
  // `ffmpeg -ss` lands where this system lands only on demuxers that seek to a
  // keyframe at or before the time; elsewhere it is no reference.
  bool seek_reference = true;
  // The file is cut to this share of its bytes after it is made (0: kept whole).
  double keep_share = 0.0;
};

const AccuracyCase kAccuracyCases[] = {
    {"H264BFrames", "acc_h264.mp4",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -bf 3 -g 24 -pix_fmt yuv420p", "yuv420p"},
    {"Vp9", "acc_vp9.webm",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 30 "
     "-pix_fmt yuv420p",
     "yuv420p"},
    {"ProRes422TenBit", "acc_prores.mov",
     "-f lavfi -i testsrc2=size=160x120:rate=24:duration=2 -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le",
     "yuv420p"},
    {"Mjpeg", "acc_mjpeg.avi", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v mjpeg -pix_fmt yuvj420p",
     "yuvj420p"},
    {"VariableFrameRate", "acc_vfr.mkv",
     "-f lavfi -i testsrc2=size=160x120:rate=50:duration=3 "
     "-vf select='lt(mod(n,7),3)+between(n,60,80)' -fps_mode vfr -c:v libx264 -bf 2 -pix_fmt yuv420p",
     "yuv420p"},
    {"Mpeg2ProgramStream", "acc_mpeg2.mpg",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v mpeg2video -g 12 -bf 2 -q:v 4 -f mpeg", "yuv420p",
     false},
    {"H264TransportStream", "acc_h264.ts",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v libx264 -bf 3 -g 25 -pix_fmt yuv420p -f mpegts",
     "yuv420p", false},
    {"RawNv12Avi", "acc_nv12.avi", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -c:v rawvideo -pix_fmt nv12",
     "yuv420p"},
    {"TruncatedMp4", "acc_cut.mp4",
     "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -c:v libx264 -bf 3 -g 25 -pix_fmt yuv420p "
     "-movflags +faststart",
     "yuv420p", false, 0.6},
};

// ctest names parameterised cases after their printed value: without this it prints
// the object's bytes, pointers among them, and the names change on every build.
void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.name; }

class FrameAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

std::string fmt_micros(long long us) {
  std::string s = std::to_string(us);
  return std::string(6 - s.size(), '0') + s;
}

// What `ffmpeg -ss` with exact seeking extracts at a frame's own time: the first
// picture at or after that time. Seconds are written rounded down to the
// microsecond, which still lies after the previous picture.
std::string ffmpeg_exact_seek_md5(const test::fs::path& file, std::int64_t pts, TimeBase tb, const char* pix_fmt) {
  const __int128 us = __int128(pts) * tb.num * 1000000 / tb.den;
  const std::string secs =
      std::to_string(static_cast<long long>(us / 1000000)) + "." + fmt_micros(static_cast<long long>(us % 1000000));
  const std::string out =
      test::ffmpeg_stdout({"-nostdin", "-hide_banner", "-loglevel", "error", "-ss", secs, "-i", file.string(), "-map",
                           "0:v:0", "-frames:v", "1", "-pix_fmt", pix_fmt, "-f", "framemd5", "-"});
  const auto comma = out.rfind(", ");
  return comma == std::string::npos ? std::string() : out.substr(comma + 2, 32);
}

// The case's file, made once; a cut case is cut from a whole copy.
test::fs::path case_file(const AccuracyCase& c) {
  if (c.keep_share <= 0.0) return make_media(c.file, c.args);
  const auto whole = make_media(std::string("whole_") + c.file, c.args);
  if (whole.empty()) return {};
  const auto cut = whole.parent_path() / c.file;
  std::ifstream in(whole, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.keep_share));
  std::ofstream(cut, std::ios::binary) << bytes;
  return cut;
}

// 200 random frame times (fixed seed) in random order, through the pool with the
// file's own frame index (stored in decoding order): at each, the picture equals the
// one ffmpeg decodes there; a quarter of the times fall between two frames and show
// the earlier one. A few of them are checked against real `ffmpeg -ss` runs.
TEST_P(FrameAccuracy, RandomTimesMatchFfmpeg) {
  const AccuracyCase& c = GetParam();
  const auto file = case_file(c);
  ASSERT_FALSE(file.empty()) << "ffmpeg could not make " << c.file;
  const auto ref = reference_frames(file, c.ref_pix_fmt);
  ASSERT_GT(ref.size(), 10u);
  auto table = build_frame_index(file);
  ASSERT_TRUE(table.has_value()) << table.error().message();

  SourcePool pool(core::Time::create(1, 50));
  pool.recent_budget = 8u << 20;
  ASSERT_TRUE(pool.open_into("m", file.string()).has_value());
  ASSERT_TRUE(pool.set_frame_index("m", table->pts_entries));
  const TimeBase tb{static_cast<std::int32_t>(table->time_base_num), static_cast<std::int32_t>(table->time_base_den)};

  std::mt19937 rng(1234);
  std::uniform_int_distribution<std::size_t> pick(0, ref.size() - 1);
  std::uniform_int_distribution<int> between(0, 3);
  for (int i = 0; i < 200; ++i) {
    const std::size_t k = pick(rng);
    std::int64_t units = ref[k].pts;
    if (k + 1 < ref.size() && between(rng) == 0) units += (ref[k + 1].pts - ref[k].pts) / 2;
    const core::Time t = core::Time::create(units * tb.num, static_cast<std::uint32_t>(tb.den));
    const SharedFrame frame = pool.decode_frame_exact({"m", 0}, t);
    ASSERT_TRUE(frame) << c.name << " no frame at pts " << units << " (request " << i << ")";
    const std::string got = test::plane_md5(*frame);
    EXPECT_EQ(got, ref[k].md5) << c.name << " wrong picture at pts " << units;
    if (c.seek_reference && i % 50 == 0) {
      EXPECT_EQ(got, ffmpeg_exact_seek_md5(file, ref[k].pts, tb, c.ref_pix_fmt)) << c.name << " pts " << ref[k].pts;
    }
  }
}

// Index of the picture showing at `t` (the last at or before it; the first before
// them all).
std::size_t showing_at(const std::vector<test::RefFrame>& ref, core::Time t, TimeBase tb) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    // pts x num / den <= t.num / t.den, exactly.
    if (__int128(ref[i].pts) * tb.num * t.den <= __int128(t.num) * tb.den) k = i;
  }
  return k;
}

// 100 random times (fixed seed) anywhere inside frame periods, each followed by two
// steps forward and two steps back through the pool: every picture equals the one
// ffmpeg shows at that time.
TEST_P(FrameAccuracy, StepsAroundRandomTimesMatchFfmpeg) {
  const AccuracyCase& c = GetParam();
  const auto file = case_file(c);
  ASSERT_FALSE(file.empty()) << "ffmpeg could not make " << c.file;
  const auto ref = reference_frames(file, c.ref_pix_fmt);
  ASSERT_GT(ref.size(), 10u);
  auto table = build_frame_index(file);
  ASSERT_TRUE(table.has_value()) << table.error().message();

  SourcePool pool(core::Time::create(1, 50));
  pool.recent_budget = 8u << 20;
  ASSERT_TRUE(pool.open_into("m", file.string()).has_value());
  ASSERT_TRUE(pool.set_frame_index("m", table->pts_entries));
  const TimeBase tb{static_cast<std::int32_t>(table->time_base_num), static_cast<std::int32_t>(table->time_base_den)};
  const auto micros = [&](std::int64_t pts) {
    return static_cast<std::int64_t>(__int128(pts) * tb.num * 1000000 / tb.den);
  };
  const auto at_pts = [&](std::int64_t pts) {
    return core::Time::create(pts * tb.num, static_cast<std::uint32_t>(tb.den));
  };

  std::mt19937 rng(4321);
  const std::int64_t first = micros(ref.front().pts);
  const std::int64_t last = micros(ref.back().pts) + (micros(ref.back().pts) - micros(ref[ref.size() - 2].pts));
  std::uniform_int_distribution<std::int64_t> pick(first, last - 1);
  int wrong = 0;
  for (int i = 0; i < 100; ++i) {
    const core::Time t = core::Time::create(pick(rng), 1000000);
    const std::size_t k = showing_at(ref, t, tb);
    std::vector<std::pair<core::Time, std::size_t>> steps{{t, k}};
    for (std::size_t s = 1; s <= 2 && k + s < ref.size(); ++s) steps.emplace_back(at_pts(ref[k + s].pts), k + s);
    for (std::size_t s = 1; s <= 2 && s <= k; ++s) steps.emplace_back(at_pts(ref[k - s].pts), k - s);
    for (const auto& [when, expected] : steps) {
      const SharedFrame frame = pool.decode_frame_exact({"m", 0}, when);
      const std::string got = frame ? test::plane_md5(*frame) : std::string("<none>");
      if (got != ref[expected].md5) ++wrong;
      EXPECT_EQ(got, ref[expected].md5) << c.name << " at " << when.num << "/" << when.den << " (start " << i
                                        << ", picture " << expected << " of " << ref.size() << ")";
      if (wrong > 10) FAIL() << c.name << ": too many wrong pictures";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameAccuracy, ::testing::ValuesIn(kAccuracyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::video
