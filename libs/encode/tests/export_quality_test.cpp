// What an export hands the encoder, plane by plane against its source (ffmpeg's psnr
// filter on testsrc2, whose fine colour detail shows any chroma shift or blur): a
// frame that passes through is the source exactly; a composed one keeps its chroma.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "export_test_media.hpp"
#include "quarn/core/document/effects.hpp"
#include "quarn/encode/export_job.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::encode {
namespace {

namespace fs = std::filesystem;
using core::Time;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;

const std::string& quality_source() {
  static const std::string file = testing::make_bt709_testsrc("quality-src.mp4", kWidth, kHeight);
  return file;
}

core::Track video_track(const char* id, const char* clip_id, core::Transform transform) {
  auto track = core::Track::create(id, core::TrackKind::Video);
  auto clip = core::Clip::create(clip_id, "m1", Time::ZERO, Time::create(1, 1), Time::ZERO);
  clip.transform = core::Animatable<core::Transform>::constant(transform);
  track.clips = core::CowVec<core::Clip>({clip});
  return track;
}

core::Sequence sequence_of(std::vector<core::Track> tracks) {
  core::RenderTarget target;
  target.resolution = {kWidth, kHeight};
  target.fps = {30, 1};
  target.normalize_loudness = false;
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  seq.tracks.clear();
  for (auto& t : tracks) seq.tracks.push_back(std::move(t));
  return seq;
}

struct PlanePsnr {
  double y = 0, u = 0, v = 0;
  std::vector<double> frame_min;  // per frame, the lowest of its three planes
};

double psnr_value(const std::string& text) { return text == "inf" ? 1000.0 : std::stod(text); }

// Why a measurement gave no figures: the export's or ffmpeg's words.
struct MeasureError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// The frames handed to the encoder, as the stand-in of export_job_test.cpp (the
// wrapper behind QUARN_FFMPEG in this test program) saves them in its "dump" mode:
// NV12, raw, in `dir` / `name`.
std::expected<fs::path, MeasureError> handed_frames(const core::Sequence& seq, const fs::path& dir,
                                                    const std::string& name = "handed.nv12") {
  const fs::path raw = dir / name;
  ::setenv("QUARN_TEST_DUMP", raw.c_str(), 1);
  ::setenv("QUARN_TEST_FFMPEG_MODE", "dump", 1);
  video::SourcePool pool(Time::create(1, 1000));
  if (!pool.open_keyed("m1", quality_source())) return std::unexpected(MeasureError{"the source did not open"});
  ExportRequest request = ExportRequest::create_default();
  request.output = dir / "out.mp4";
  request.temp_dir = dir;
  std::atomic<bool> cancel = false;
  ExportProgressSlot progress;
  auto result = export_sequence(seq, core::MediaBin{}, pool, {}, std::move(request), cancel, progress);
  ::unsetenv("QUARN_TEST_FFMPEG_MODE");
  if (!result) return std::unexpected(MeasureError{result.error().message()});
  if (result->frames_written != 30)
    return std::unexpected(MeasureError{fmt::format("{} frames", result->frames_written)});
  return raw;
}

// ffmpeg's input arguments for a raw frame file.
std::vector<std::string> raw_input(const fs::path& file, const char* pix_fmt) {
  return {"-f", "rawvideo", "-pix_fmt", pix_fmt,      "-s", fmt::format("{}x{}", kWidth, kHeight),
          "-r", "30",       "-i",       file.string()};
}

// Plane PSNR of raw NV12 frames against the video that `reference` (ffmpeg input
// arguments) opens.
std::expected<PlanePsnr, MeasureError> raw_psnr(const fs::path& raw, const std::vector<std::string>& reference,
                                                const fs::path& dir) {
  std::vector<std::string> args{"-hide_banner"};
  for (const std::string& a : raw_input(raw, "nv12")) args.push_back(a);
  for (const std::string& a : reference) args.push_back(a);
  const fs::path stats_file = dir / (raw.filename().string() + ".psnr.txt");
  args.insert(args.end(),
              {"-lavfi", "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr=stats_file=" + stats_file.string(),
               "-f", "null", "-"});
  auto run = test::run_ffmpeg(args);
  if (!run) return std::unexpected(MeasureError{run.error().message()});
  std::smatch m;
  if (!std::regex_search(run->err, m, std::regex("PSNR y:([0-9.]+|inf) u:([0-9.]+|inf) v:([0-9.]+|inf)")))
    return std::unexpected(MeasureError{"no PSNR in: " + run->err});
  PlanePsnr out{psnr_value(m[1]), psnr_value(m[2]), psnr_value(m[3]), {}};
  std::ifstream stats(stats_file);
  const std::regex plane("psnr_[yuv]:([0-9.]+|inf)");
  for (std::string line; std::getline(stats, line);) {
    double lowest = 1000.0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), plane); it != std::sregex_iterator(); ++it)
      lowest = std::min(lowest, psnr_value((*it)[1]));
    out.frame_min.push_back(lowest);
  }
  return out;
}

std::expected<PlanePsnr, MeasureError> handed_frames_against_source(const core::Sequence& seq, const fs::path& dir) {
  auto raw = handed_frames(seq, dir);
  if (!raw) return std::unexpected(raw.error());
  return raw_psnr(*raw, {"-i", quality_source()}, dir);
}

TEST(ExportQuality, APassedThroughFrameIsTheSourceExactly) {
  test::ScratchDir dir;
  const auto psnr = handed_frames_against_source(sequence_of({video_track("v", "c", core::Transform{})}), dir.path());
  ASSERT_TRUE(psnr.has_value()) << psnr.error().message();
  EXPECT_EQ(psnr->y, 1000.0);
  EXPECT_EQ(psnr->u, 1000.0);
  EXPECT_EQ(psnr->v, 1000.0);
}

// The source at half opacity over itself: composed on the GPU, and still the source.
// Chroma shifted by a quarter texel and blurred by a 2 x 2 mean falls to 35 to 38 dB
// in U and V here; an 8-bit frame, which rounds the blend and clips the colours at
// chroma edges, leaves luma near 51 dB and chroma near 45 dB. Half floats keep luma
// exact and chroma near 68 dB.
TEST(ExportQuality, AComposedFrameKeepsEveryPlane) {
  test::ScratchDir dir;
  core::Transform half;
  half.opacity = 0.5f;
  const auto psnr = handed_frames_against_source(
      sequence_of({video_track("top", "c1", half), video_track("bottom", "c2", core::Transform{})}), dir.path());
  ASSERT_TRUE(psnr.has_value()) << psnr.error().message();
  RecordProperty("psnr", fmt::format("y {:.2f} u {:.2f} v {:.2f}", psnr->y, psnr->u, psnr->v));
  EXPECT_GE(psnr->y, 60.0);
  EXPECT_GE(psnr->u, 60.0);
  EXPECT_GE(psnr->v, 60.0);
}

// Frames switch between the two ways and still leave in order: the second half has a
// layer over the picture. A frame out of place in testsrc2 falls below 30 dB.
TEST(ExportQuality, AMixedSequenceSwitchesPerFrameAndKeepsItsOrder) {
  test::ScratchDir dir;
  core::Transform half;
  half.opacity = 0.5f;
  core::Track top = core::Track::create("top", core::TrackKind::Video);
  auto late = core::Clip::create("c1", "m1", Time::create(1, 2), Time::create(1, 1), Time::create(1, 2));
  late.transform = core::Animatable<core::Transform>::constant(half);
  top.clips = core::CowVec<core::Clip>({late});
  const auto psnr =
      handed_frames_against_source(sequence_of({top, video_track("bottom", "c2", core::Transform{})}), dir.path());
  ASSERT_TRUE(psnr.has_value()) << psnr.error().message();
  ASSERT_EQ(psnr->frame_min.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    if (i < 15)
      EXPECT_EQ(psnr->frame_min[i], 1000.0) << "frame " << i;
    else
      EXPECT_GE(psnr->frame_min[i], 45.0) << "frame " << i;
  }
}

// The clip at half size, moved and blurred (radius 8: sigma 4/3 on the 640 x 360
// picture), which the export builds from its planes, beside the same edit composed on
// the GPU (a clear clip on top sends every frame there and draws nothing) and
// ffmpeg's same edit made losslessly: gblur on the source (sigma 8/3 on luma, 4/3 on
// the chroma planes), an area scale, an overlay on black. The planes' picture must
// come at least as close to ffmpeg's as composition's, and stay close to what the
// preview's composition shows.
TEST(ExportQuality, APlacedBlurredPictureIsAtLeastAsCloseToFfmpegsEditAsComposition) {
  test::ScratchDir dir;
  core::Transform t;
  t.scale = {0.5f, 0.5f};
  t.position = {0.1f, 0.05f};  // the corner at (448, 216)
  core::Track picture = video_track("v", "c", t);
  core::Effect blur = *core::new_effect_instance("blur", "blur-1");
  blur.params.insert_or_assign("radius",
                               core::Animatable<core::EffectValue>::constant(core::EffectValue::make_float(8.0f)));
  core::Clip blurred = picture.clips[0];
  blurred.effects.push_back(blur);
  picture.clips = core::CowVec<core::Clip>({blurred});
  core::Transform clear;
  clear.opacity = 0.0f;

  const auto planes = handed_frames(sequence_of({picture}), dir.path(), "planes.nv12");
  ASSERT_TRUE(planes.has_value()) << planes.error().message();
  const auto composed = handed_frames(sequence_of({video_track("top", "z", clear), picture}), dir.path(), "gpu.nv12");
  ASSERT_TRUE(composed.has_value()) << composed.error().message();
  const fs::path reference = dir.path() / "ffmpeg.yuv";
  auto made = test::make_media(
      {"-i", quality_source(), "-filter_complex",
       "[0:v]gblur=sigma=2.6667:steps=4:planes=1,gblur=sigma=1.3333:steps=4:planes=6,scale=640:360:flags=area[f];"
       "color=c=black:s=1280x720:r=30:d=1[bg];[bg][f]overlay=448:216:shortest=1,format=yuv420p[v]",
       "-map", "[v]", "-f", "rawvideo", "-pix_fmt", "yuv420p", reference.string()});
  ASSERT_TRUE(made.has_value()) << made.error().message();

  const auto ours = raw_psnr(*planes, raw_input(reference, "yuv420p"), dir.path());
  const auto gpu = raw_psnr(*composed, raw_input(reference, "yuv420p"), dir.path());
  const auto between = raw_psnr(*planes, raw_input(*composed, "nv12"), dir.path());
  ASSERT_TRUE(ours.has_value()) << ours.error().message();
  ASSERT_TRUE(gpu.has_value()) << gpu.error().message();
  ASSERT_TRUE(between.has_value()) << between.error().message();
  RecordProperty("planes_vs_ffmpeg", fmt::format("y {:.2f} u {:.2f} v {:.2f}", ours->y, ours->u, ours->v));
  RecordProperty("gpu_vs_ffmpeg", fmt::format("y {:.2f} u {:.2f} v {:.2f}", gpu->y, gpu->u, gpu->v));
  RecordProperty("planes_vs_gpu", fmt::format("y {:.2f} u {:.2f} v {:.2f}", between->y, between->u, between->v));
  // Identical frames would mean both went the same way.
  EXPECT_LT(between->y, 1000.0);
  EXPECT_GE(ours->y, gpu->y);
  EXPECT_GE(ours->u, gpu->u);
  EXPECT_GE(ours->v, gpu->v);
  EXPECT_GE(between->y, 40.0);
  EXPECT_GE(between->u, 40.0);
  EXPECT_GE(between->v, 40.0);
}

}  // namespace
}  // namespace quarn::encode
