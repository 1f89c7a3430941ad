// The picture decoded at a time is the one ffmpeg itself decodes there, checksum
// for checksum, over formats whose decoding differs (B-frames, VP9, 10-bit 4:2:2
// ProRes, full-range MJPEG, a variable frame rate).

#include <gtest/gtest.h>

#include <random>

#include "media_fixture.hpp"
#include "quarn/video/media_source.hpp"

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
     "-vf \"select='lt(mod(n,7),3)+between(n,60,80)'\" -fps_mode vfr -c:v libx264 -bf 2 -pix_fmt yuv420p",
     "yuv420p"},
};

class FrameAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

DecodeOptions preview_options() {
    DecodeOptions o;
    o.tolerance = core::Time::create(1, 50);
    o.recent_budget = 8u << 20;
    return o;
}

// 200 random frame times (fixed seed) in random order: at each, the decoder and
// ffmpeg's exact seek show the same picture; a time between two frames shows the
// earlier one.
TEST_P(FrameAccuracy, RandomTimesMatchFfmpeg) {
    const AccuracyCase& c = GetParam();
    const auto file = make_media(c.file, c.args);
    ASSERT_FALSE(file.empty()) << "ffmpeg could not make " << c.file;
    const auto ref = reference_frames(file, c.ref_pix_fmt);
    ASSERT_GT(ref.size(), 10u);

    auto opened = MediaSource::open_input(file.string(), Threading{});
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    MediaDecoder& dec = *opened;
    const TimeBase tb = dec.time_base();
    std::vector<std::int64_t> index;
    for (const auto& r : ref) index.push_back(r.pts);

    std::mt19937 rng(1234);
    std::uniform_int_distribution<std::size_t> pick(0, ref.size() - 1);
    std::uniform_int_distribution<int> between(0, 3);
    const DecodeOptions options = preview_options();
    for (int i = 0; i < 200; ++i) {
        const std::size_t k = pick(rng);
        // pts x num / den seconds, plus part of the way to the next frame.
        std::int64_t units = ref[k].pts;
        if (k + 1 < ref.size() && between(rng) == 0) units += (ref[k + 1].pts - ref[k].pts) / 2;
        const core::Time t = core::Time::create(units * tb.num, static_cast<std::uint32_t>(tb.den));
        const DecodeOutcome out = dec.decode_until(&index, t, [] { return false; }, options);
        ASSERT_TRUE(out.frame) << c.name << " no frame at pts " << units << " (request " << i << ")";
        EXPECT_EQ(test::plane_md5(*out.frame), ref[k].md5) << c.name << " wrong picture at pts " << units;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameAccuracy, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::video
