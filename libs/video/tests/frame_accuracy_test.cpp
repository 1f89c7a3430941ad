// The picture decoded at a time is the one ffmpeg itself decodes there, checksum
// for checksum, over formats whose decoding differs (B-frames, VP9, 10-bit 4:2:2
// ProRes, full-range MJPEG, a variable frame rate).

#include <gtest/gtest.h>

#include <random>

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
};

const AccuracyCase kCases[] = {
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
};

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
    const std::string secs = std::to_string(static_cast<long long>(us / 1000000)) + "." +
                             fmt_micros(static_cast<long long>(us % 1000000));
    const std::string out = test::ffmpeg_stdout({"-nostdin", "-hide_banner", "-loglevel", "error", "-ss", secs, "-i",
                                                 file.string(), "-map", "0:v:0", "-frames:v", "1", "-pix_fmt", pix_fmt,
                                                 "-f", "framemd5", "-"});
    const auto comma = out.rfind(", ");
    return comma == std::string::npos ? std::string() : out.substr(comma + 2, 32);
}

// 200 random frame times (fixed seed) in random order, through the pool with the
// file's own frame index (stored in decoding order): at each, the picture equals the
// one ffmpeg decodes there; a quarter of the times fall between two frames and show
// the earlier one. A few of them are checked against real `ffmpeg -ss` runs.
TEST_P(FrameAccuracy, RandomTimesMatchFfmpeg) {
    const AccuracyCase& c = GetParam();
    const auto file = make_media(c.file, c.args);
    ASSERT_FALSE(file.empty()) << "ffmpeg could not make " << c.file;
    const auto ref = reference_frames(file, c.ref_pix_fmt);
    ASSERT_GT(ref.size(), 10u);
    auto table = build_frame_index(file);
    ASSERT_TRUE(table.has_value()) << table.error().message;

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
        if (i % 50 == 0) {
            EXPECT_EQ(got, ffmpeg_exact_seek_md5(file, ref[k].pts, tb, c.ref_pix_fmt)) << c.name << " pts " << ref[k].pts;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameAccuracy, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::video
