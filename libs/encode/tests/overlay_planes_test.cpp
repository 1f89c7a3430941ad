// A title and caption pages over a clip that passes through: the clip's own planes go
// to the encoder with the overlays blended in. Compared on the frames handed to the
// encoder (the stand-in of export_job_test.cpp saves them in its "dump" mode), since
// the encoder would turn every byte outside the text into its own approximation:
//   pass      the clip alone, passed through
//   overlaid  the clip, a 96-pixel title and captions (the export under test)
//   composed  the same under a clip at opacity 0, so composition draws every frame
//   bare      the clip under that clip, composed without title or captions
// Where the composed frame differs from the bare one is where composition drew text;
// outside the rectangles around that, the overlaid frame is the passed-through one
// byte for byte, and inside them it is close to the composed frame. The same holds
// for a clip made smaller and blurred, whose frame is built from its planes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

constexpr std::uint32_t kW = 1280, kH = 720, kFrames = 30;
constexpr std::size_t kLuma = std::size_t{kW} * kH, kFrameBytes = kLuma * 3 / 2;

const std::string& planes_source() {
  static const std::string file = testing::make_bt709_testsrc("overlay-planes-src.mp4", kW, kH);
  return file;
}

core::Track track_with(const char* id, core::Clip clip) {
  auto track = core::Track::create(id, core::TrackKind::Video);
  track.clips = core::CowVec<core::Clip>({std::move(clip)});
  return track;
}

core::Clip video_clip(const char* id, float opacity) {
  auto clip = core::Clip::create(id, "m1", Time::ZERO, Time::create(1, 1), Time::ZERO);
  core::Transform transform;
  transform.opacity = opacity;
  clip.transform = core::Animatable<core::Transform>::constant(transform);
  return clip;
}

// At three quarters of the frame, (160, 90) to (1120, 630), under both texts' edges,
// and blurred.
core::Clip placed_clip() {
  core::Clip clip = video_clip("cv", 1.0f);
  core::Transform transform;
  transform.scale = {0.75f, 0.75f};
  clip.transform = core::Animatable<core::Transform>::constant(transform);
  core::Effect blur = *core::new_effect_instance("blur", "blur-1");
  blur.params.insert_or_assign("radius",
                               core::Animatable<core::EffectValue>::constant(core::EffectValue::make_float(4.0f)));
  clip.effects.push_back(std::move(blur));
  return clip;
}

// White with a black outline near the top; a moving one crosses the frame in the second.
core::Clip title_clip(bool moving) {
  core::Title title{"QUARN 96"};
  title.font_size = 96;
  title.color = {255, 255, 255, 255};
  title.outline_px = 3;
  title.outline_color = {0, 0, 0, 255};
  title.anchor = core::Anchor::TopCenter;
  auto clip = core::Clip::generated("t", core::TitleContent{title, Time::create(1, 1)}, Time::ZERO);
  const core::Transform at{{moving ? -0.25f : 0.0f, -0.45f}, {1, 1}, 0, 1};
  if (moving) {
    core::Transform end = at;
    end.position[0] = 0.25f;
    clip.transform = core::Animatable<core::Transform>::keyframed({{Time::ZERO, at}, {Time::create(1, 1), end}});
  } else {
    clip.transform = core::Animatable<core::Transform>::constant(at);
  }
  return clip;
}

// Two pages of two words, the spoken word emphasised in colour and size: four looks.
core::CaptionPageSet caption_pages() {
  const auto word = [](const char* text, int quarter) {
    return core::CaptionWord{text, "m1", {Time::create(quarter, 4), Time::create(1, 4)}, Time::create(quarter, 4), 1};
  };
  core::CaptionStyle style;
  style.font_size_pct = 0.08f;
  return core::CaptionPageSet::from_pages({core::CaptionPage::from_words({word("Quick", 0), word("brown", 1)}),
                                           core::CaptionPage::from_words({word("lazy", 2), word("dogs", 3)})},
                                          {}, style, true);
}

struct Edit {
  bool hidden_clip_on_top = false;
  bool overlays = false;
  bool moving_title = false;
  bool placed = false;
};

core::Sequence sequence_of(const Edit& e) {
  core::RenderTarget target;
  target.resolution = {kW, kH};
  target.fps = {30, 1};
  target.normalize_loudness = false;
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  seq.tracks.clear();
  if (e.hidden_clip_on_top) seq.tracks.push_back(track_with("hide", video_clip("ch", 0.0f)));
  if (e.overlays) seq.tracks.push_back(track_with("o", title_clip(e.moving_title)));
  seq.tracks.push_back(track_with("v", e.placed ? placed_clip() : video_clip("cv", 1.0f)));
  return seq;
}

std::expected<std::vector<std::uint8_t>, std::string> handed_frames(const Edit& e, const fs::path& dir,
                                                                    const char* name) {
  const fs::path raw = dir / fmt::format("{}.nv12", name);
  ::setenv("QUARN_TEST_DUMP", raw.c_str(), 1);
  ::setenv("QUARN_TEST_FFMPEG_MODE", "dump", 1);
  video::SourcePool pool(Time::create(1, 1000));
  if (!pool.open_keyed("m1", planes_source())) return std::unexpected("the source did not open");
  ExportRequest request = ExportRequest::create_default();
  request.output = dir / fmt::format("{}.mp4", name);
  request.temp_dir = dir;
  if (e.overlays) request.captions = caption_pages();
  std::atomic<bool> cancel = false;
  ExportProgressSlot progress;
  auto result = export_sequence(sequence_of(e), core::MediaBin{}, pool, {}, std::move(request), cancel, progress);
  ::unsetenv("QUARN_TEST_FFMPEG_MODE");
  if (!result) return std::unexpected(result.error().message());
  if (result->frames_written != kFrames) return std::unexpected(fmt::format("{} frames", result->frames_written));
  if (result->layers_skipped != 0) return std::unexpected(fmt::format("{} layers skipped", result->layers_skipped));
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() != kFrameBytes * kFrames) return std::unexpected(fmt::format("{} bytes", bytes.size()));
  return bytes;
}

struct Box {
  std::uint32_t x0 = kW, y0 = kH, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  bool holds(std::uint32_t x, std::uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Per half of the frame (the title above, the captions below), the box around every
// luma or chroma byte where `a` and `b` differ, grown by `pad` luma pixels.
std::vector<Box> boxes_where_they_differ(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t pad) {
  std::vector<Box> halves(2);
  const auto grow = [&](std::uint32_t x, std::uint32_t y, std::uint32_t extent) {
    Box& box = halves[y < kH / 2 ? 0 : 1];
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x + extent);
    box.y1 = std::max(box.y1, y + extent);
  };
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x)
      if (a[y * kW + x] != b[y * kW + x]) grow(x, y, 1);
  for (std::uint32_t y = 0; y < kH / 2; ++y)
    for (std::uint32_t x = 0; x < kW; ++x)
      if (a[kLuma + y * kW + x] != b[kLuma + y * kW + x]) grow(x / 2 * 2, y * 2, 2);
  std::vector<Box> out;
  for (Box box : halves) {
    if (box.x1 == 0) continue;
    box.x0 = box.x0 > pad ? box.x0 - pad : 0;
    box.y0 = box.y0 > pad ? box.y0 - pad : 0;
    box.x1 = std::min(kW, box.x1 + pad);
    box.y1 = std::min(kH, box.y1 + pad);
    out.push_back(box);
  }
  return out;
}

bool in_any(const std::vector<Box>& boxes, std::uint32_t x, std::uint32_t y) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.holds(x, y); });
}

struct Comparison {
  std::size_t outside_differing = 0;  // bytes outside the boxes unlike the passed-through frame
  std::size_t inside_bytes = 0;
  std::size_t text_pixels = 0;  // luma inside the boxes far from the passed-through frame
  double inside_squared = 0;    // against the composed frame
  double psnr() const { return 10 * std::log10(255.0 * 255.0 * double(inside_bytes) / std::max(inside_squared, 1e-9)); }
};

// Chroma byte (x, y) of the interleaved rows covers luma (x / 2 * 2, 2 y) and its block.
Comparison compare_frame(const std::uint8_t* pass, const std::uint8_t* overlaid, const std::uint8_t* composed,
                         const std::vector<Box>& boxes) {
  Comparison c;
  const auto visit = [&](std::size_t i, std::uint32_t x, std::uint32_t y, bool luma) {
    if (!in_any(boxes, x, y)) {
      c.outside_differing += overlaid[i] != pass[i];
      return;
    }
    const double d = double(overlaid[i]) - double(composed[i]);
    c.inside_squared += d * d;
    ++c.inside_bytes;
    if (luma && std::abs(int(overlaid[i]) - int(pass[i])) > 48) ++c.text_pixels;
  };
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) visit(std::size_t{y} * kW + x, x, y, true);
  for (std::uint32_t y = 0; y < kH / 2; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) visit(kLuma + std::size_t{y} * kW + x, x / 2 * 2, y * 2, false);
  return c;
}

void expect_only_the_text_rectangles_change(bool placed) {
  test::ScratchDir dir;
  const auto pass = handed_frames({.placed = placed}, dir.path(), "pass");
  ASSERT_TRUE(pass.has_value()) << pass.error();
  const auto bare = handed_frames({.hidden_clip_on_top = true, .placed = placed}, dir.path(), "bare");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "a title that moves every frame" : "a still title");
    const auto overlaid =
        handed_frames({.overlays = true, .moving_title = moving, .placed = placed}, dir.path(), "overlaid");
    ASSERT_TRUE(overlaid.has_value()) << overlaid.error();
    const auto composed =
        handed_frames({.hidden_clip_on_top = true, .overlays = true, .moving_title = moving, .placed = placed},
                      dir.path(), "composed");
    ASSERT_TRUE(composed.has_value()) << composed.error();
    double worst_psnr = 1000;
    for (std::uint32_t f = 0; f < kFrames; ++f) {
      const std::size_t at = f * kFrameBytes;
      // Three pixels around what composition changed: its chroma filter reaches a
      // row beyond the text, and the blend's chroma takes whole 2 x 2 blocks.
      const std::vector<Box> boxes = boxes_where_they_differ(composed->data() + at, bare->data() + at, 3);
      ASSERT_EQ(boxes.size(), 2u) << "frame " << f << ": the title and the captions";
      const Comparison c = compare_frame(pass->data() + at, overlaid->data() + at, composed->data() + at, boxes);
      EXPECT_EQ(c.outside_differing, 0u) << "frame " << f;
      EXPECT_GT(c.text_pixels, 2000u) << "frame " << f << ": the text is drawn";
      worst_psnr = std::min(worst_psnr, c.psnr());
    }
    ::testing::Test::RecordProperty(moving ? "moving_inside_psnr" : "still_inside_psnr",
                                    fmt::format("{:.2f}", worst_psnr));
    // Composition rounds each pixel through 8-bit RGB and takes chroma by its own
    // filter; a title out of place or in the wrong colour falls far below this.
    EXPECT_GE(worst_psnr, 30.0);
  }
}

TEST(OverlayPlanes, OnlyTheTextRectanglesLeaveThePassedThroughPicture) {
  expect_only_the_text_rectangles_change(false);
}

TEST(OverlayPlanes, OnlyTheTextRectanglesLeaveThePlacedPicture) { expect_only_the_text_rectangles_change(true); }

}  // namespace
}  // namespace quarn::encode
