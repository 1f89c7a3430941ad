// Titles and captions burnt into an exported file: an MP4 made through the export
// job from a black clip, a title and a caption page, decoded back with ffmpeg.
#include <fstream>

#include <gtest/gtest.h>

#include "quarn/encode/export_job.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::encode {
namespace {

namespace fs = std::filesystem;
using core::Time;

// The source clip is made at this same 320 x 180, and one decoded rgb24 frame is 320 x 180 x 3 =
// 172800 bytes.
constexpr std::uint32_t kOutputW = 320, kOutputH = 180;

TEST(OverlayExport, TitleAndCaptionPixelsReachTheFile) {
  test::ScratchDir dir;
  const fs::path src = dir.path() / "black.mp4";
  ASSERT_TRUE(test::make_media(test::split_args("-f lavfi -i color=c=black:size=320x180:rate=30 -t 1 -pix_fmt "
                                                "yuv420p -c:v libx264 " +
                                                src.string()))
                  .has_value());
  core::RenderTarget target;
  target.resolution = {kOutputW, kOutputH};
  target.fps = {30, 1};
  target.normalize_loudness = false;
  core::Sequence seq = core::Sequence::create("s", "Sequence 1", target);
  // Drops whatever tracks the new sequence holds, so that the two pushed below are the whole
  // picture.
  seq.tracks.clear();
  core::Title title{"QUARN"};
  title.font_size = 48;
  title.color = {0, 255, 0, 255};
  title.anchor = core::Anchor::TopCenter;
  core::Clip title_clip = core::Clip::generated("t", core::TitleContent{title, Time::create(1, 1)}, Time::ZERO);
  title_clip.transform = core::Animatable<core::Transform>::constant({{0.0f, -0.45f}, {1, 1}, 0, 1});
  auto overlays = core::Track::create("o", core::TrackKind::Video);
  overlays.clips = core::CowVec<core::Clip>({title_clip});
  auto video = core::Track::create("v", core::TrackKind::Video);
  video.clips = core::CowVec<core::Clip>({core::Clip::create("cv", "m1", Time::ZERO, Time::create(1, 1), Time::ZERO)});
  // Order matters: the first track lies on top. Pushed after the video track, the title would sit
  // under the opaque black clip and no green would reach the file.
  seq.tracks.push_back(overlays);
  seq.tracks.push_back(video);

  ExportRequest request = ExportRequest::create_default();
  request.output = dir.path() / "burnt.mp4";
  request.temp_dir = dir.path();
  request.frame_limit = 3;
  core::CaptionStyle style;
  // Magenta and the title's green share no channel, so each text can be told from the other by
  // colour alone.
  style.fill = {255, 0, 255, 255};
  style.font_size_pct = 0.15f;
  style.outline_px = 0;
  // The single word is being spoken for the whole second, so an emphasis colour would replace the
  // fill that the pixel count looks for.
  style.emphasis.kind = core::Emphasis::None{};
  core::CaptionWord word{"MMMM", "m1", {Time::ZERO, Time::create(1, 1)}, Time::ZERO, 1};
  request.captions = core::CaptionPageSet::from_pages({core::CaptionPage::from_words({word})}, {}, style, true);

  video::SourcePool pool(Time::create(1, 1000));
  // The key "m1" ties three things together: the clip's media, the caption word's media and this
  // open source.
  ASSERT_TRUE(pool.open_keyed("m1", src.string()).has_value());
  ExportProgressSlot progress;
  const std::atomic<bool> cancel(false);
  auto result = export_sequence(seq, core::MediaBin{}, pool, {}, std::move(request), cancel, progress);
  ASSERT_TRUE(result.has_value()) << result.error().message();

  const fs::path raw = dir.path() / "frame.rgb";
  ASSERT_TRUE(test::make_media({"-i", (dir.path() / "burnt.mp4").string(), "-frames:v", "1", "-f", "rawvideo",
                                "-pix_fmt", "rgb24", raw.string()}));
  std::ifstream in(raw, std::ios::binary);
  const std::vector<unsigned char> px{std::istreambuf_iterator<char>(in), {}};
  // Exactly one frame was decoded, which also keeps every index in the loop below within the
  // buffer.
  ASSERT_EQ(px.size(), std::size_t{kOutputW} * kOutputH * 3);
  std::size_t green_top = 0, green_bottom = 0, magenta_top = 0, magenta_bottom = 0;
  for (std::uint32_t y = 0; y < kOutputH; ++y)
    for (std::uint32_t x = 0; x < kOutputW; ++x) {
      // Three bytes per pixel, rows without padding: (10, 2) starts at byte (2 x 320 + 10) x 3 =
      // 1950.
      const unsigned char* p = &px[(std::size_t(y) * kOutputW + x) * 3];
      const bool top = y < kOutputH / 2;
      // The limits are loose because H.264 and halved chroma smear the colours at glyph edges.
      // Green needs p[1] above 180 and magenta needs it below 90, so no pixel counts for both, and
      // black counts for neither.
      if (p[1] > 180 && p[0] < 90 && p[2] < 90) ++(top ? green_top : green_bottom);
      if (p[0] > 180 && p[2] > 180 && p[1] < 90) ++(top ? magenta_top : magenta_bottom);
    }
  // The minimum counts show that each text was drawn; the zero counts for the other half show that
  // it was drawn in its place.
  EXPECT_GT(green_top, 150u) << "the title near the top";
  EXPECT_EQ(green_bottom, 0u);
  EXPECT_GT(magenta_bottom, 100u) << "the caption near the bottom";
  EXPECT_EQ(magenta_top, 0u);
}

}  // namespace
}  // namespace quarn::encode
