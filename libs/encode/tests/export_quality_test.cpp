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
// wrapper behind QUARN_FFMPEG in this test program) saves them in its "dump" mode.
std::expected<PlanePsnr, MeasureError> handed_frames_against_source(const core::Sequence& seq, const fs::path& dir) {
  const fs::path raw = dir / "handed.nv12";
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

  auto run = test::run_ffmpeg(
      {"-hide_banner", "-f", "rawvideo", "-pix_fmt", "nv12", "-s", fmt::format("{}x{}", kWidth, kHeight), "-r", "30",
       "-i", raw.string(), "-i", quality_source(), "-lavfi",
       "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr=stats_file=" + (dir / "psnr.txt").string(), "-f",
       "null", "-"});
  if (!run) return std::unexpected(MeasureError{run.error().message()});
  std::smatch m;
  if (!std::regex_search(run->err, m, std::regex("PSNR y:([0-9.]+|inf) u:([0-9.]+|inf) v:([0-9.]+|inf)")))
    return std::unexpected(MeasureError{"no PSNR in: " + run->err});
  PlanePsnr out{psnr_value(m[1]), psnr_value(m[2]), psnr_value(m[3]), {}};
  std::ifstream stats(dir / "psnr.txt");
  const std::regex plane("psnr_[yuv]:([0-9.]+|inf)");
  for (std::string line; std::getline(stats, line);) {
    double lowest = 1000.0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), plane); it != std::sregex_iterator(); ++it)
      lowest = std::min(lowest, psnr_value((*it)[1]));
    out.frame_min.push_back(lowest);
  }
  return out;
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

}  // namespace
}  // namespace quarn::encode
