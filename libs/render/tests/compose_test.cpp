// Frame composition on pictures decoded from files the real ffmpeg makes: layer
// order, fitting, crop, source times, missing pictures in preview and export, and
// sanitised uniforms; then the layer walk and overlay placement on their own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "render_fixture.hpp"
#include <quarn/render/compose/compose.hpp>
#include <quarn/render/compose/still_loader.hpp>
#include <quarn/render/fx/fx_pipelines.hpp>
#include <quarn/testing/media.hpp>
#include <quarn/testing/scratch_dir.hpp>

namespace quarn::render {
namespace {

using core::Time;
using testing::RenderTest;
using namespace std::chrono_literals;

// The frame is 16:9 like the 320x180 clip, which therefore fills it, while the 320x240 clip leaves
// bars at the sides.
constexpr std::uint32_t kW = 160, kH = 90;

// An existing file is reused, so a program encodes each clip once. The name alone decides this:
// asking for a known name with another size returns the file made first. A clip holds 14 s at 25
// pictures a second, 350 in all, with a keyframe at least every 25 pictures.
std::string make_clip_file(const std::string& name, const std::string& size) {
  const auto file = quarn::test::program_scratch_dir().path() / name;
  if (!std::filesystem::exists(file)) {
    auto args = quarn::test::split_args("-f lavfi -i testsrc2=size=" + size +
                                        ":rate=25:duration=14 -pix_fmt yuv420p -c:v libx264 -g 25");
    // The path is added after the split so that a space in it cannot break it into two arguments.
    args.push_back(file.string());
    EXPECT_TRUE(quarn::test::make_media(args).has_value());
  }
  return file.string();
}

// The times are the in and out points in the source, then the start on the sequence. In 0, out 2,
// at 1 is seen from 1 s up to 3 s at normal speed.
core::Clip media_clip(std::string id, std::string source, double in_s, double out_s, double at_s) {
  return core::Clip::create(std::move(id), std::move(source), core::time_from_secs(in_s), core::time_from_secs(out_s),
                            core::time_from_secs(at_s));
}

// Builds one video track for each inner list, in the order given, and the first list lies on top
// in the picture.
core::Sequence sequence_with(std::vector<std::vector<core::Clip>> tracks) {
  core::RenderTarget target;
  target.resolution = {kW, kH};
  core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", target);
  // Drops any tracks that create put in, so the indices and lanes the tests rely on count only the
  // ones added here.
  seq.tracks.clear();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    core::Track track = core::Track::create("v" + std::to_string(i), core::TrackKind::Video);
    track.clips = core::CowVec<core::Clip>(std::move(tracks[i]));
    seq.tracks.push_back(std::move(track));
  }
  return seq;
}

// Allows up to 2 levels in each colour channel and ignores alpha. The index assumes a picture kW
// pixels wide with four bytes to a pixel.
bool black(const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * kW + x) * 4;
  return px[i] < 3 && px[i + 1] < 3 && px[i + 2] < 3;
}

class ComposeTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    wide = make_clip_file("wide.mp4", "320x180");
    narrow = make_clip_file("narrow.mp4", "320x240");
    // The clips name their source by this key, not by the file's path, so "wide" here has to match
    // the source given to media_clip.
    ASSERT_TRUE(pool.open_keyed("wide", wide).has_value());
    ASSERT_TRUE(pool.open_keyed("narrow", narrow).has_value());
    auto r = FrameRenderer::create(gpu, kW, kH);
    ASSERT_TRUE(r.has_value());
    renderer.emplace(std::move(*r));
    auto o = OverlayPipeline::create(gpu);
    ASSERT_TRUE(o.has_value());
    overlays = std::move(*o);
  }

  // Composes by the export path, with pictures decoded from the pool and with a caption layer that
  // has no pages, so captions add nothing to these counts. Tests of the preview call
  // compose_sequence_frame themselves.
  FrameStats compose(const core::Sequence& seq, Time t) {
    return compose_export_frame(*renderer, overlays, text, gpu, seq, bin, t, pool, captions, false);
  }
  // Drops the counts and reads the target back. The next compose draws over the same target, so a
  // picture is kept as this copy.
  std::vector<std::uint8_t> picture(const core::Sequence& seq, Time t) {
    compose(seq, t);
    return read_rgba(renderer->target);
  }

  std::string wide, narrow;
  video::SourcePool pool{Time::create(1, 1000)};
  std::optional<FrameRenderer> renderer;
  OverlayPipeline overlays;
  TextRenderer text;
  CaptionLayer captions;
  core::MediaBin bin;
};

TEST_F(ComposeTest, TheFirstTrackLiesOnTopAndSwappingSwaps) {
  // Both clips come from one file but start at different points: at 1 s the first shows source
  // second 1 and the second shows 7 + 1 = 8.
  const core::Clip a = media_clip("a", "wide", 0, 4, 0);
  const core::Clip b = media_clip("b", "wide", 7, 11, 0);
  const Time t = Time::create(1, 1);
  const auto only_a = picture(sequence_with({{a}}), t);
  const auto only_b = picture(sequence_with({{b}}), t);
  // If the two pictures were equal, the comparisons below would hold in either order and prove
  // nothing.
  ASSERT_NE(only_a, only_b);
  const FrameStats stats = compose(sequence_with({{a}, {b}}), t);
  // The fields are layers drawn, frames missing, overlays drawn and whether nothing was drawn. The
  // lower layer counts as drawn although the upper one covers it completely.
  EXPECT_EQ(stats, (FrameStats{2, 0, 0, false}));
  EXPECT_EQ(read_rgba(renderer->target), only_a);
  EXPECT_EQ(picture(sequence_with({{b}, {a}}), t), only_b);
}

TEST_F(ComposeTest, FitAndCropPlaceThePicture) {
  // 4:3 in 16:9 fills (0.125, 0)-(0.875, 1): columns 20..139 of 160.
  const auto pillar = picture(sequence_with({{media_clip("n", "narrow", 0, 4, 0)}}), Time::create(1, 2));
  for (std::uint32_t y : {0u, 45u, 89u}) {
    // Columns 18 and 141 are black and 21 to 138 are picture. The columns right at the edge, 19,
    // 20, 139 and 140, are not tested, as filtering may blend them.
    EXPECT_TRUE(black(pillar, 18, y));
    // The test pattern may itself be dark in places, so one bright pixel out of the three is
    // enough to show that the row has a picture.
    EXPECT_FALSE(black(pillar, 21, y) && black(pillar, 80, y) && black(pillar, 138, y));
    EXPECT_TRUE(black(pillar, 141, y));
  }
  const auto frame = pool.decode_frame_exact({"narrow", 0}, Time::create(1, 2));
  ASSERT_TRUE(frame);
  // The same fit is checked as numbers: 4:3 at full height takes (4/3) / (16/9) = 0.75 of the
  // width, which leaves 0.125 on each side.
  const RenderUniforms u = video_layer_uniforms(*frame, media_clip("n", "narrow", 0, 4, 0), kW, kH, Time::ZERO);
  EXPECT_FLOAT_EQ(u.quad_origin[0], 0.125f);
  EXPECT_FLOAT_EQ(u.quad_origin[1], 0.0f);
  EXPECT_FLOAT_EQ(u.quad_origin[0] + u.quad_size[0], 0.875f);
  EXPECT_FLOAT_EQ(u.quad_size[1], 1.0f);

  // Crop (0.5, 0, 0.5, 1) shows the right half of the picture in the right half.
  core::Clip full = media_clip("w", "wide", 0, 4, 0);
  core::Clip cropped = full;
  cropped.crop = core::Animatable<core::Rect>::constant({0.5f, 0.0f, 0.5f, 1.0f});
  const auto whole = picture(sequence_with({{full}}), Time::create(1, 2));
  const auto half = picture(sequence_with({{cropped}}), Time::create(1, 2));
  int differing = 0;
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::size_t i = (std::size_t(y) * kW + x) * 4;
      // Columns 0 to 78 must be black and 82 to 159 must match the uncropped picture within 2
      // levels. Columns 79 to 81 are left out because the crop edge is blended there.
      if (x < kW / 2 - 1) {
        ASSERT_TRUE(black(half, x, y)) << x << "," << y;
      } else if (x > kW / 2 + 1) {
        for (int c = 0; c < 3; ++c) differing += std::abs(int(half[i + c]) - int(whole[i + c])) > 2;
      }
    }
  EXPECT_EQ(differing, 0);
}

TEST_F(ComposeTest, SpeedMapsClipTimeToSourceTime) {
  core::Clip fast = media_clip("f", "wide", 10, 14, 0);
  // At double speed one second on the sequence covers two in the source: 10 + 1 x 2 = 12.
  fast.media()->speed = 2.0f;
  const auto layers = visible_layers_at(sequence_with({{fast}}), Time::create(1, 1));
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].source_time, Time::create(12, 1));
  // The picture shown is the source's picture at 12 s.
  const auto shown = picture(sequence_with({{fast}}), Time::create(1, 1));
  EXPECT_EQ(shown, picture(sequence_with({{media_clip("s", "wide", 12, 13, 0)}}), Time::ZERO));
  // 11 s is where the clip would be if the speed were ignored, so this picture has to differ for
  // the match above to mean anything.
  EXPECT_NE(shown, picture(sequence_with({{media_clip("s", "wide", 11, 13, 0)}}), Time::ZERO));
}

TEST_F(ComposeTest, MissingPicturesKeepThePreviewAndBlackenTheExport) {
  const core::Sequence seq = sequence_with({{media_clip("w", "wide", 0, 4, 0)}});
  const auto before = picture(seq, Time::create(1, 1));
  // The source is open, but no picture has been decoded for the time asked, so the preview finds
  // the layer missing and does not wait for it.
  auto frames = video::AsyncFrameSource::create(Time::create(1, 1000), [] {});
  ASSERT_TRUE(frames->open_source("wide", wide).has_value());
  const FrameStats preview =
      compose_sequence_frame(*renderer, overlays, text, gpu, seq, bin, Time::create(3, 1), *frames, captions, true);
  EXPECT_EQ(preview, (FrameStats{0, 1, 0, true}));
  // The target still shows the picture at 1 s: with a frame missing and nothing to draw, the
  // preview leaves the last picture in place.
  EXPECT_EQ(read_rgba(renderer->target), before);

  // This pool has no source under the key "wide", so the export cannot get the picture however
  // long it decodes. Its counts equal the preview's; only what happens to the target differs.
  video::SourcePool empty{Time::create(1, 1000)};
  const FrameStats exported =
      compose_export_frame(*renderer, overlays, text, gpu, seq, bin, Time::create(3, 1), empty, captions, false);
  EXPECT_EQ(exported, (FrameStats{0, 1, 0, true}));
  const auto after = read_rgba(renderer->target);
  for (std::uint32_t y = 0; y < kH; y += 7)
    for (std::uint32_t x = 0; x < kW; x += 7) ASSERT_TRUE(black(after, x, y));

  // An empty sequence clears and counts nothing; an overlay that cannot be prepared
  // is missing, so the preview keeps its picture.
  picture(seq, Time::create(1, 1));
  // A picture was drawn just before, so black at the centre shows that this call cleared the
  // target.
  EXPECT_EQ(compose(sequence_with({{}}), Time::ZERO), (FrameStats{0, 0, 0, true}));
  EXPECT_TRUE(black(read_rgba(renderer->target), 80, 45));
  const auto shown = picture(seq, Time::create(1, 1));
  // Three overlays fail for three different reasons: a font that cannot be read, art that is not
  // packaged, and a still whose id is not in the bin. Each counts as one missing frame.
  core::Title unreadable{"Hello"};
  unreadable.font_path = "/nowhere/font.ttf";
  core::Clip title = core::Clip::generated("t", core::TitleContent{unreadable, Time::create(5, 1)}, Time::ZERO);
  core::Clip art = core::Clip::generated("a", core::ArtContent{{"art-gone-0000"}, Time::create(5, 1)}, Time::ZERO);
  core::Clip still = core::Clip::generated("s", core::StillContent{{"m9"}, Time::create(5, 1)}, Time::ZERO);
  const FrameStats overlays_missing = compose_sequence_frame(
      *renderer, overlays, text, gpu, sequence_with({{title, art, still}}), bin, Time::ZERO, *frames, captions, true);
  EXPECT_EQ(overlays_missing, (FrameStats{0, 3, 0, true}));
  EXPECT_EQ(read_rgba(renderer->target), shown);
}

TEST_F(ComposeTest, StillsFromALoaderArePendingUntilTheirDecodeLands) {
  const auto png = quarn::test::program_scratch_dir().path() / "loaded.png";
  ASSERT_TRUE(quarn::test::make_media(
                  quarn::test::split_args("-f lavfi -i color=c=0x1E90C8:size=640x480 -frames:v 1 " + png.string()))
                  .has_value());
  core::MediaItem item;
  item.id = "m1";
  item.file_path = png.string();
  item.kind = core::MediaKind::Still;
  bin.insert(item);
  // The same item is changed and inserted again as m2, whose file does not exist. It keeps that
  // path until the end, where the expected error message is built from it.
  item.id = "m2";
  item.file_path = (quarn::test::program_scratch_dir().path() / "no-such.png").string();
  bin.insert(item);
  std::atomic<int> ready{0};
  // The callback holds a reference to ready, which is atomic because the loader may call it from
  // another thread.
  text.decode_stills_with(std::make_shared<StillLoader>([&] { ready.fetch_add(1); }));
  StillLoader& loader = *text.still_loader();
  // Polls until the loader has reported the given number of arrivals, for at most 3000 x 10 ms =
  // 30 s, so a decode that never lands fails the test and does not hang it.
  const auto wait_for = [&](std::uint64_t arrivals) {
    for (int i = 0; i < 3000 && loader.arrivals() < arrivals; ++i) std::this_thread::sleep_for(10ms);
    return loader.arrivals() >= arrivals;
  };
  const core::Clip still = core::Clip::generated("s", core::StillContent{{"m1"}, Time::create(5, 1)}, Time::ZERO);
  const core::Sequence seq = sequence_with({{still}});

  // The first ask only queues the decode: the compositor draws nothing and says why.
  EXPECT_TRUE(std::holds_alternative<PendingStill>(prepare_overlay(still, bin, text, 1.0f, {kW, kH})));
  // The size of the picture is not known until it is decoded, so there are no bounds to give yet.
  EXPECT_FALSE(overlay_bounds_at(still, bin, text, 1.0f, kW, kH).has_value());
  const FrameStats pending = compose(seq, Time::ZERO);
  // A waiting still counts both as pending and as missing, so the frame is known to be incomplete
  // and the reason can still be told apart from a failure.
  EXPECT_EQ(pending.stills_pending, 1u);
  EXPECT_EQ(pending.frames_missing, 1u);
  EXPECT_TRUE(pending.nothing_drawn);
  ASSERT_TRUE(wait_for(1)) << "the decode never landed";
  EXPECT_EQ(ready.load(), 1);

  // Landed: reduced into the output frame, placed at its own size, drawn.
  const PreparedOverlay landed = prepare_overlay(still, bin, text, 1.0f, {kW, kH});
  ASSERT_TRUE(std::holds_alternative<PreparedBitmap>(landed));
  // 640x480 has to shrink to fit 160x90: the width would allow 0.25 and the height 0.1875, so the
  // smaller factor wins and gives 120x90.
  EXPECT_EQ(std::get<PreparedBitmap>(landed).bitmap->width, 120u);
  EXPECT_EQ(std::get<PreparedBitmap>(landed).bitmap->height, 90u);
  // The bounds still follow the file's own width, 640 / 160 = 4 frame widths, so reducing the
  // bitmap does not change how large the still appears.
  EXPECT_FLOAT_EQ(overlay_bounds_at(still, bin, text, 1.0f, kW, kH)->size[0], 4.0f);
  const FrameStats drawn = compose(seq, Time::ZERO);
  EXPECT_EQ(drawn, (FrameStats{1, 0, 1, false, 0}));
  const std::vector<std::uint8_t> px = read_rgba(renderer->target);
  const std::size_t centre = (std::size_t(kH / 2) * kW + kW / 2) * 4;
  // The still covers the centre in a single colour, so red and blue there must match 1E90C8 within
  // a few levels.
  EXPECT_NEAR(px[centre], 0x1E, 6);
  EXPECT_NEAR(px[centre + 2], 0xC8, 6);
  EXPECT_EQ(loader.arrivals(), 1u) << "asked again, decoded once";

  // A failed decode lands too, as its error, and is not tried on every frame.
  const core::Clip gone = core::Clip::generated("g", core::StillContent{{"m2"}, Time::create(5, 1)}, Time::ZERO);
  // The first ask for a file that does not exist is pending as well: the failure is found by the
  // decode, not when it is queued.
  EXPECT_TRUE(std::holds_alternative<PendingStill>(prepare_overlay(gone, bin, text, 1.0f, {kW, kH})));
  ASSERT_TRUE(wait_for(2));
  const PreparedOverlay failed = prepare_overlay(gone, bin, text, 1.0f, {kW, kH});
  ASSERT_TRUE(std::holds_alternative<OverlayAssetError>(failed));
  EXPECT_EQ(std::get<OverlayAssetError>(failed).message(),
            "could not read image " + item.file_path + ": No such file or directory");
  // Once the error has landed, the still is no longer pending, and the arrival count stays at 2
  // because composing does not queue it again.
  EXPECT_EQ(compose(sequence_with({{gone}}), Time::ZERO).stills_pending, 0u);
  EXPECT_EQ(loader.arrivals(), 2u);
  text.decode_stills_with(nullptr);  // joined before `ready` goes
}

TEST_F(ComposeTest, ArtAndStillOverlaysArePreparedAndCountedDrawn) {
  const auto png = quarn::test::program_scratch_dir().path() / "still.png";
  ASSERT_TRUE(quarn::test::make_media(
                  quarn::test::split_args("-f lavfi -i testsrc2=size=64x48:rate=1 -frames:v 1 " + png.string()))
                  .has_value());
  core::MediaItem item;
  item.id = "m1";
  item.file_path = png.string();
  item.kind = core::MediaKind::Still;
  bin.insert(item);
  const core::Clip star =
      core::Clip::generated("a", core::ArtContent{{"art-star-p3jd"}, Time::create(5, 1)}, Time::ZERO);
  const core::Clip still = core::Clip::generated("s", core::StillContent{{"m1"}, Time::create(5, 1)}, Time::ZERO);

  // A raster scale of 3 is rounded up to bucket 4, so the star is drawn into a bitmap 1024 pixels
  // wide, four times its logical width of 256.
  const PreparedOverlay a = prepare_overlay(star, bin, text, 3.0f);
  ASSERT_TRUE(std::holds_alternative<PreparedBitmap>(a)) << std::get<OverlayAssetError>(a).message();
  EXPECT_EQ(std::get<PreparedBitmap>(a).bitmap->width, 1024u) << "the star at bucket 4";
  EXPECT_FALSE(std::get<PreparedBitmap>(a).tint.has_value());
  // The still keeps its own 64x48 pixels at the same raster scale. No loader has been set here, so
  // the first ask already returns the picture.
  const PreparedOverlay s = prepare_overlay(still, bin, text, 3.0f);
  ASSERT_TRUE(std::holds_alternative<PreparedBitmap>(s)) << std::get<OverlayAssetError>(s).message();
  EXPECT_EQ(std::get<PreparedBitmap>(s).bitmap->width, 64u);
  EXPECT_EQ(std::get<PreparedBitmap>(s).bitmap->height, 48u);
  const auto bounds = overlay_bounds_at(star, bin, text, 1.0f, 1024, 512);
  ASSERT_TRUE(bounds.has_value());
  // Bounds use the logical size: 256 / 1024 = 0.25 of the frame's width.
  EXPECT_FLOAT_EQ(bounds->size[0], 0.25f);

  const FrameStats stats = compose(sequence_with({{star}, {still}}), Time::ZERO);
  EXPECT_EQ(stats.frames_missing, 0u);
  // Overlays are counted twice over, among the layers and on their own, so two overlays give 2 in
  // both fields.
  EXPECT_EQ(stats.overlays_drawn, 2u);
  EXPECT_EQ(stats.layers_drawn, 2u);
}

// Two video tracks, a PNG still, the Star art tinted with a drop shadow, a title and
// a caption page: every layer drawn, none missing, each over the ones beneath it.
TEST_F(ComposeTest, TitlesArtStillsAndCaptionsDrawInLayerOrder) {
  const auto png = quarn::test::program_scratch_dir().path() / "order.png";
  ASSERT_TRUE(quarn::test::make_media(
                  quarn::test::split_args("-y -f lavfi -i color=c=blue:size=32x24:rate=1 -frames:v 1 " + png.string()))
                  .has_value());
  core::MediaItem item;
  item.id = "m1";
  item.file_path = png.string();
  item.kind = core::MediaKind::Still;
  bin.insert(item);
  const Time len = Time::create(5, 1);
  core::Title title{"Quarn"};
  title.font_size = 40;
  // Each layer has a colour of its own, green title, red star, blue still and magenta caption, so
  // the channels of a pixel tell which layer is on top there.
  title.color = {0, 255, 0, 255};
  const core::Clip title_clip = core::Clip::generated("t", core::TitleContent{title, len}, Time::ZERO);
  core::Clip star = core::Clip::generated(
      "a", core::ArtContent{{"art-star-p3jd", core::Anchor::Center, core::Rgba8{255, 0, 0, 255}}, len}, Time::ZERO);
  // The star's logical width of 256 px is more than the whole frame; a quarter of it is 64 px,
  // which leaves the corner free for the still.
  star.transform = core::Animatable<core::Transform>::constant({{0, 0}, {0.25f, 0.25f}, 0, 1});
  core::Effect shadow = *core::new_effect_instance("drop_shadow", "fx1");
  star.effects.push_back(shadow);
  core::Clip still = core::Clip::generated("s", core::StillContent{{"m1", core::Anchor::TopLeft}, len}, Time::ZERO);
  // An overlay's anchor point sits at the frame's centre before the transform. With the top-left
  // anchor, moving by -0.5 in both directions puts the still's corner at the frame's own, so pixel
  // (4, 4) lies inside its 32x24.
  still.transform = core::Animatable<core::Transform>::constant({{-0.5f, -0.5f}, {1, 1}, 0, 1});
  // The tracks are listed from the top down: title, star, still, then the two videos.
  const core::Sequence seq = sequence_with(
      {{title_clip}, {star}, {still}, {media_clip("w", "wide", 0, 4, 0)}, {media_clip("n", "narrow", 0, 4, 0)}});
  core::CaptionStyle style;
  style.fill = {255, 0, 255, 255};
  style.outline_px = 0;
  // On a frame 90 high this gives letters of 13.5 px and a bottom margin of 1.8 px, which keeps
  // the caption near the lower edge.
  style.font_size_pct = 0.15f;
  style.y_position_pct = 0.02f;  // below the title
  style.emphasis.kind = core::Emphasis::None{};
  const core::CaptionPageSet pages = core::CaptionPageSet::from_pages(
      {core::CaptionPage::from_words({{"MMM", "m", {Time::ZERO, len}, Time::ZERO, 1}})}, {}, style, true);
  const CaptionLayer with_captions(pages);
  const Time t = Time::create(1, 2);
  const FrameStats stats =
      compose_export_frame(*renderer, overlays, text, gpu, seq, bin, t, pool, with_captions, false);
  // The six layers are the five clips and the caption page. The four overlays are the title, the
  // star, the still and the caption page again.
  EXPECT_EQ(stats, (FrameStats{6, 0, 4, false}));
  const auto all = read_rgba(renderer->target);

  // The title drawn alone serves as a mask: where its green is nearly full, the pixel is wholly
  // covered and must stay green in the full picture. Softer edge pixels are skipped, as they mix
  // with what lies beneath.
  const auto title_only = picture(sequence_with({{title_clip}}), t);
  std::size_t title_px = 0;
  for (std::size_t i = 0; i < title_only.size(); i += 4) {
    if (title_only[i + 1] < 250) continue;
    ++title_px;
    EXPECT_GT(all[i + 1], 240) << "the title lies on top at " << i / 4;
    EXPECT_LT(all[i], 15);
  }
  EXPECT_GT(title_px, 50u);
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return &all[(std::size_t(y) * kW + x) * 4]; };
  const auto star_only = picture(sequence_with({{star}}), t);
  std::size_t star_px = 0;
  for (std::size_t i = 0; i < star_only.size(); i += 4) {
    // Pixels the title touches are left out, since the title lies over the star and would hide or
    // tint the red there.
    if (star_only[i] < 250 || title_only[i + 1] > 5) continue;
    ++star_px;
    EXPECT_GT(all[i], 240) << "the red star over the still and the video at " << i / 4;
    EXPECT_LT(all[i + 1], 15);
  }
  EXPECT_GT(star_px, 100u);
  EXPECT_GT(at(4, 4)[2], 240) << "the blue still in the top-left corner";
  EXPECT_LT(at(4, 4)[0], 15);
  std::size_t magenta = 0;
  // Only the lower half is searched, where the caption is placed. Red and blue must both be high
  // with almost no green, which none of the other overlay colours satisfies.
  for (std::uint32_t y = kH / 2; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) magenta += at(x, y)[0] > 240 && at(x, y)[2] > 240 && at(x, y)[1] < 15;
  EXPECT_GT(magenta, 20u) << "the caption drawn last, near the bottom";
}

TEST_F(ComposeTest, NonFiniteTransformsComposeWithoutGpuErrors) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    core::Transform transform;
    // Whether the frame's centre is expected to be black. NaN opacity and infinite scale leave
    // nothing to see there, while NaN rotation still shows the picture.
    bool blank;
  };
  core::Transform nan_opacity, nan_rotation, inf_scale;
  nan_opacity.opacity = nan;
  nan_rotation.rotation = nan;
  inf_scale.scale = {inf, 1.0f};
  const Case cases[] = {
      {"NaN opacity", nan_opacity, true}, {"NaN rotation", nan_rotation, false}, {"infinite scale", inf_scale, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each transform is tried on a plain clip and on one with an effect, because an effected layer
    // is drawn by way of the effect targets.
    for (bool effected : {false, true}) {
      core::Clip clip = media_clip("w", "wide", 0, 4, 0);
      clip.transform = core::Animatable<core::Transform>::constant(c.transform);
      if (effected) clip.effects.push_back(*core::new_effect_instance("vignette", "fx1"));
      const FrameStats stats = compose(sequence_with({{clip}}), Time::create(1, 1));
      // The layer is counted as drawn even when its transform leaves it invisible: the count says
      // that a picture was available, not that pixels changed.
      EXPECT_EQ(stats.layers_drawn, 1u);
      EXPECT_EQ(black(read_rgba(renderer->target), 80, 45), c.blank);
    }
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ComposeTest, EffectedLayersLandWhereThePlainDrawPutsThem) {
  core::Clip plain = media_clip("w", "wide", 0, 4, 0);
  plain.crop = core::Animatable<core::Rect>::constant({0.0f, 0.0f, 0.5f, 1.0f});
  core::Clip effected = plain;
  // The colour effect is used just as new_effect_instance makes it, so it should leave the picture
  // much as it was while still sending the layer through the effect passes.
  effected.effects.push_back(*core::new_effect_instance("color", "fx1"));
  const auto a = picture(sequence_with({{plain}}), Time::create(1, 1));
  const auto b = picture(sequence_with({{effected}}), Time::create(1, 1));
  // Converting before or after resampling differs only at sharp colour edges, so the
  // pictures agree on average and the uncovered half stays black in both.
  double total = 0;
  // Sums the difference over all bytes, alpha included, and the check below limits the average to
  // less than 3 levels. A displaced picture would differ over large areas and exceed that.
  for (std::size_t i = 0; i < a.size(); ++i) total += std::abs(int(a[i]) - int(b[i]));
  EXPECT_LT(total / double(a.size()), 3.0);
  for (std::uint32_t y = 0; y < kH; y += 3) {
    // Columns 10, 40 and 70 lie in the covered half, 0 to 79, and one bright pixel is enough.
    // Columns 82 and 150 lie in the half the crop leaves empty.
    EXPECT_FALSE(black(b, 40, y) && black(b, 10, y) && black(b, 70, y));
    EXPECT_TRUE(black(a, 82, y) && black(b, 82, y) && black(b, 150, y));
  }
  ASSERT_TRUE(renderer->fx);
  // The 80 x 90 pixels the half crop covers on the frame, not the 160 x 180 of the
  // 320-pixel source it comes from: shading more is filtered away in the composite.
  EXPECT_EQ(renderer->fx->targets->width, 80u);
  EXPECT_EQ(renderer->fx->targets->height, 90u);
}

TEST(VisibleLayers, TracksLanesSoloAndTiming) {
  // a is seen from 1 s to 3 s, b and c from 0 s to 2 s, so all three overlap only between 1 s and
  // 2 s.
  core::Clip a = media_clip("a", "m", 0, 2, 1);
  core::Clip b = media_clip("b", "m", 0, 2, 0);
  core::Clip c = media_clip("c", "m", 0, 2, 0);
  core::Clip frozen = media_clip("z", "m", 5, 9, 0);
  frozen.media()->freeze_frame = true;
  core::Clip stopped = media_clip("s", "m", 3, 5, 0);
  stopped.media()->speed = 0.0f;
  core::Sequence seq = sequence_with({{a}, {b}, {c}});
  core::Track audio = core::Track::create("a0", core::TrackKind::Audio);
  audio.clips = core::CowVec<core::Clip>({media_clip("x", "m", 0, 9, 0)});
  // The audio track goes in at index 1, which moves b to tracks[2] and c to tracks[3]. Lanes count
  // video tracks only, so it takes no lane and its clip is not listed.
  seq.tracks.insert(seq.tracks.begin() + 1, audio);

  const auto ids = [](const std::vector<VisibleLayer>& layers) {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& l : layers) out.emplace_back(l.clip->id, l.lane);
    return out;
  };
  using L = std::vector<std::pair<std::string, std::uint32_t>>;
  // The walk goes from the bottom up: the last track comes first as lane 0, and the first track,
  // which lies on top, comes last.
  EXPECT_EQ(ids(visible_layers_at(seq, Time::create(3, 2))), (L{{"c", 0}, {"b", 1}, {"a", 2}}));
  EXPECT_EQ(ids(visible_layers_at(seq, Time::create(1, 2))), (L{{"c", 0}, {"b", 1}})) << "a starts at 1 s";
  // A clip includes its start but not its end, so at exactly 2 s b and c are gone, while at
  // exactly 1 s a is already there.
  EXPECT_EQ(ids(visible_layers_at(seq, Time::create(2, 1))), (L{{"a", 2}})) << "b and c end at 2 s";
  EXPECT_EQ(ids(visible_layers_at(seq, Time::create(1, 1))).size(), 3u) << "a is seen from its start";
  seq.tracks[2].muted = true;  // b's track: hidden, still lane 1
  EXPECT_EQ(ids(visible_layers_at(seq, Time::create(3, 2))), (L{{"c", 0}, {"a", 2}}));
  seq.tracks[0].solo = true;
  seq.tracks[2].solo = true;  // hidden wins over solo
  EXPECT_EQ(ids(visible_layers_at(seq, Time::create(3, 2))), (L{{"a", 2}}));
  // Clip time counts from the clip's own start: 3/2 - 1 = 1/2.
  EXPECT_EQ(visible_layers_at(seq, Time::create(3, 2))[0].clip_time, Time::create(1, 2));

  const auto one = [](const core::Clip& clip, Time t) { return visible_layers_at(sequence_with({{clip}}), t); };
  // A frozen clip shows its in point, 5 s, at whatever time it is asked for.
  EXPECT_EQ(one(frozen, Time::create(3, 1))[0].source_time, Time::create(5, 1));
  // With speed 0 taken as 1, the source time is 3 + 1 = 4 s. Taken as it stands, the zero would
  // hold the clip at its in point.
  EXPECT_EQ(one(stopped, Time::create(1, 1))[0].source_time, Time::create(4, 1)) << "speed 0 counts as 1";
  EXPECT_TRUE(one(stopped, Time::create(2, 1)).empty()) << "and leaves the length unscaled";
}

TEST(OverlayLayers, BucketsPlacementAndSilhouettes) {
  struct Bucket {
    float s;
    std::uint32_t b;
  };
  // The scale is rounded up to 1, 2, 4 or 8: 3 gives 4, 0.5 gives 1 and 20 is capped at 8.
  // Infinity and NaN fall back to 1, so a broken scale cannot ask for the largest raster.
  for (const Bucket& c : {Bucket{3, 4}, Bucket{0.5f, 1}, Bucket{20, 8}, Bucket{1, 1}, Bucket{2, 2}, Bucket{4, 4},
                          Bucket{std::numeric_limits<float>::infinity(), 1}, Bucket{NAN, 1}})
    EXPECT_EQ(overlay_raster_bucket(c.s), c.b) << c.s;

  const core::Rect whole;
  // 192 of 1920 is a tenth of the width, so a centred overlay starts at 0.5 - 0.05 = 0.45.
  const OverlayUniforms centred = overlay_placement(192, 108, 1920, 1080, core::Anchor::Center, {}, whole);
  EXPECT_FLOAT_EQ(centred.origin[0], 0.45f);
  EXPECT_FLOAT_EQ(centred.size[1], 0.1f);
  // The overlay's bottom-right corner is put at the frame's centre, so both origins are 0.5 - 0.1
  // = 0.4.
  const OverlayUniforms corner = overlay_placement(192, 108, 1920, 1080, core::Anchor::BottomRight, {}, whole);
  EXPECT_FLOAT_EQ(corner.origin[0], 0.4f);
  EXPECT_FLOAT_EQ(corner.origin[1], 0.4f);

  // 384x216 pixels at raster scale 2 stand for a logical 192x108, the same size as in the
  // placements above.
  OverlayBitmap bitmap{384, 216, std::vector<std::uint8_t>(384 * 216 * 4, 255), 2.0f, 1};
  core::Effect shadow = *core::new_effect_instance("drop_shadow", "fx1");
  const std::vector<core::Effect> effects{shadow};
  const auto draws = overlay_draws(bitmap, core::Anchor::Center, effects, {}, Time::ZERO, Time::create(5, 1), 1920,
                                   1080, core::Rgba8{255, 0, 0, 255}, whole);
  // The shadow comes first and the overlay second, so the overlay covers its own shadow when they
  // are drawn in order.
  ASSERT_EQ(draws.size(), 2u);
  // Zero means the bitmap's own colours are not used: the shadow takes only its shape. The overlay
  // does the same below because it has a tint, whose red arrives as 1.0.
  EXPECT_EQ(draws[0].use_texture_color, 0.0f);
  EXPECT_NEAR(draws[0].origin[0] - draws[1].origin[0], 0.006f, 1e-6);
  EXPECT_FLOAT_EQ(draws[0].opacity, 0.6f);
  EXPECT_EQ(draws[1].use_texture_color, 0.0f);
  EXPECT_FLOAT_EQ(draws[1].tint[0], 1.0f);
  EXPECT_FLOAT_EQ(draws[1].size[0], 0.1f) << "logical size is the pixels over the raster scale";
  core::Transform invisible;
  invisible.opacity = 0.0f;
  EXPECT_EQ(overlay_draws(bitmap, core::Anchor::Center, effects, invisible, Time::ZERO, Time::create(5, 1), 1920, 1080,
                          std::nullopt, whole)
                .size(),
            1u)
      << "no shadow at opacity 0, the overlay itself still drawn";
  // A bitmap without pixels gives no draws at all, so the zero length and the missing effects do
  // not come into play.
  EXPECT_TRUE(
      overlay_draws(OverlayBitmap{}, core::Anchor::Center, {}, {}, Time::ZERO, Time::ZERO, 10, 10, std::nullopt, whole)
          .empty());

  TextRenderer text;
  core::MediaBin bin;
  const core::Clip art =
      core::Clip::generated("a", core::ArtContent{{"art-star-p3jd"}, Time::create(5, 1)}, Time::ZERO);
  const core::Clip gone =
      core::Clip::generated("g", core::ArtContent{{"art-gone-0000"}, Time::create(5, 1)}, Time::ZERO);
  const PreparedOverlay failed = prepare_overlay(gone, bin, text, 1.0f);
  ASSERT_TRUE(std::holds_alternative<OverlayAssetError>(failed));
  EXPECT_EQ(std::get<OverlayAssetError>(failed).message(), "packaged art art-gone-0000 is not in this build");
  const core::Clip still = core::Clip::generated("s", core::StillContent{{"m9"}, Time::create(5, 1)}, Time::ZERO);
  // std::get throws if the result is not an asset error, so a still that was reported as pending
  // would fail here as well.
  EXPECT_EQ(std::get<OverlayAssetError>(prepare_overlay(still, bin, text, 1.0f)).message(),
            "still m9 is not in the media bin");
  // An overlay that cannot be prepared has no bounds, while the packaged star, asked in the same
  // way, has them.
  EXPECT_FALSE(overlay_bounds_at(gone, bin, text, 1.0f, 1920, 1080).has_value());
  EXPECT_TRUE(overlay_bounds_at(art, bin, text, 1.0f, 1920, 1080).has_value());
}

}  // namespace
}  // namespace quarn::render
