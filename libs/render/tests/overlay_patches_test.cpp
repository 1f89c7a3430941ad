// Overlay layers drawn alone, read back and kept: a patch is what composition draws
// for the layer (over black, the premultiplied colour itself; no colour of the text is
// black, so its alpha shows too) cut to the pixels it touched, and a layer is drawn
// again only when its look changes.
#include <algorithm>
#include <cstdlib>

#include "render_fixture.hpp"
#include <quarn/render/compose/overlay_patches.hpp>

namespace quarn::render {
namespace {

using core::Time;
using testing::RenderTest;

constexpr std::uint32_t kFrameW = 640, kFrameH = 360;

core::Track track_with(const char* id, core::Clip clip) {
  auto track = core::Track::create(id, core::TrackKind::Video);
  track.clips = core::CowVec<core::Clip>({std::move(clip)});
  return track;
}

core::Clip title_clip(const char* id, const char* text, core::Anchor anchor, core::Animatable<core::Transform> tr) {
  core::Title title{text};
  title.font_size = 48;
  title.color = {40, 200, 255, 255};
  title.outline_px = 2;
  title.outline_color = {255, 80, 0, 255};
  title.anchor = anchor;
  auto clip = core::Clip::generated(id, core::TitleContent{title, Time::create(1, 1)}, Time::ZERO);
  clip.transform = std::move(tr);
  return clip;
}

// A still title at the top and one fading in at the centre.
core::Sequence two_titles() {
  core::RenderTarget target;
  target.resolution = {kFrameW, kFrameH};
  target.fps = {30, 1};
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  seq.tracks.clear();
  const core::Transform top{{0.0f, -0.4f}, {1, 1}, 0, 1};
  core::Transform clear{{0.0f, 0.0f}, {1, 1}, 0, 0};
  core::Transform shown = clear;
  shown.opacity = 1;
  seq.tracks.push_back(track_with(
      "a", title_clip("still", "Still", core::Anchor::TopCenter, core::Animatable<core::Transform>::constant(top))));
  seq.tracks.push_back(track_with("b", title_clip("fade", "Fading", core::Anchor::Center,
                                                  core::Animatable<core::Transform>::keyframed(
                                                      {{Time::ZERO, clear}, {Time::create(1, 1), shown}}))));
  return seq;
}

core::CaptionPageSet two_words() {
  const auto word = [](const char* text, int half) {
    return core::CaptionWord{text, "m", {Time::create(half, 2), Time::create(1, 2)}, Time::create(half, 2), 1};
  };
  core::CaptionStyle style;
  style.outline_color = {255, 80, 0, 255};
  return core::CaptionPageSet::from_pages({core::CaptionPage::from_words({word("one", 0), word("two", 1)})}, {}, style,
                                          true);
}

class OverlayPatchesTest : public RenderTest {
 protected:
  OverlayFrame at(OverlayPatches& patches, const core::Sequence& seq, Time t, const CaptionLayer& captions) {
    const std::vector<VisibleLayer> layers = visible_layers_at(seq, t);
    auto frame = patches.at(*overlays, text, gpu, core::MediaBin{}, t, layers, captions);
    EXPECT_TRUE(frame.has_value()) << frame.error().message();
    return frame ? std::move(*frame) : OverlayFrame{};
  }

  void SetUp() override {
    RenderTest::SetUp();
    auto o = OverlayPipeline::create(gpu);
    ASSERT_TRUE(o.has_value());
    overlays.emplace(std::move(*o));
  }

  std::optional<OverlayPipeline> overlays;
  TextRenderer text;
};

TEST_F(OverlayPatchesTest, APatchIsWhatCompositionDrawsOverBlack) {
  const core::Sequence seq = two_titles();
  const core::CaptionPageSet pages = two_words();
  const CaptionLayer captions(pages);
  const Time t = Time::create(1, 2);
  auto patches = OverlayPatches::create(gpu, kFrameW, kFrameH);
  ASSERT_TRUE(patches.has_value());
  const OverlayFrame frame = at(*patches, seq, t, captions);
  ASSERT_EQ(frame.patches.size(), 3u) << "the fade, the still title (the first track, on top), the captions";
  EXPECT_EQ(frame.stats.frames_missing, 0u);

  // Each layer alone over black, as composition draws it.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto renderer = FrameRenderer::create(gpu, kFrameW, kFrameH);
    ASSERT_TRUE(renderer.has_value());
    core::Sequence one = seq;
    one.tracks.clear();
    if (i < 2) one.tracks.push_back(seq.tracks[1 - i]);
    const CaptionLayer none;
    compose_prepared_frame(*renderer, *overlays, text, gpu, one, core::MediaBin{}, t, {}, i == 2 ? captions : none);
    const std::vector<std::uint8_t> composed = read_rgba(renderer->target);
    const OverlayPatch& p = *frame.patches[i];
    ASSERT_GT(p.width, 0u);
    ASSERT_LE(p.x + p.width, kFrameW);
    ASSERT_LE(p.y + p.height, kFrameH);
    int worst = 0;
    std::size_t outside_lit = 0, rows_lit_at_edges = 0;
    for (std::uint32_t y = 0; y < kFrameH; ++y)
      for (std::uint32_t x = 0; x < kFrameW; ++x) {
        const std::uint8_t* c = &composed[(std::size_t{y} * kFrameW + x) * 4];
        const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
        if (!inside) {
          outside_lit += (c[0] | c[1] | c[2]) != 0;
          continue;
        }
        const std::uint8_t* q = &p.rgba[(std::size_t{y - p.y} * p.width + (x - p.x)) * 4];
        for (int k = 0; k < 3; ++k) {
          worst = std::max(worst, std::abs(int(q[k]) - int(c[k])));
          EXPECT_LE(q[k], q[3]) << "premultiplied at " << x << "," << y;
        }
        if ((y == p.y || y + 1 == p.y + p.height) && (q[0] | q[1] | q[2] | q[3]) != 0) ++rows_lit_at_edges;
        // No colour here is black, so where nothing shows nothing covers: an alpha of
        // one or two is a faint edge whose colour rounded to zero.
        if ((c[0] | c[1] | c[2]) == 0) {
          EXPECT_LE(q[3], 2) << "clear at " << x << "," << y;
          if (q[3] > 2) return;
        }
      }
    EXPECT_EQ(outside_lit, 0u) << "nothing drawn outside the patch";
    // Over black or over nothing, the colour is blended from the same zero.
    EXPECT_EQ(worst, 0);
    EXPECT_GE(rows_lit_at_edges, 2u) << "cut to what was touched";
  }
}

TEST_F(OverlayPatchesTest, ALayerIsDrawnAgainOnlyWhenItsLookChanges) {
  const core::Sequence seq = two_titles();
  const core::CaptionPageSet pages = two_words();
  const CaptionLayer captions(pages);
  auto patches = OverlayPatches::create(gpu, kFrameW, kFrameH);
  ASSERT_TRUE(patches.has_value());
  const OverlayFrame first = at(*patches, seq, Time::create(1, 10), captions);
  ASSERT_EQ(first.patches.size(), 3u);
  EXPECT_EQ(patches->renders, 3u);
  // Drawing order: the fade (the last track) first. The still title and the
  // caption's word stay; the fade moves on.
  const OverlayFrame second = at(*patches, seq, Time::create(2, 10), captions);
  ASSERT_EQ(second.patches.size(), 3u);
  EXPECT_EQ(patches->renders, 4u);
  EXPECT_NE(second.patches[0], first.patches[0]);
  EXPECT_EQ(second.patches[1], first.patches[1]);
  EXPECT_EQ(second.patches[2], first.patches[2]);
  // The second word is spoken: the captions are drawn again, the still title is not.
  const OverlayFrame third = at(*patches, seq, Time::create(6, 10), captions);
  ASSERT_EQ(third.patches.size(), 3u);
  EXPECT_EQ(patches->renders, 6u);
  EXPECT_EQ(third.patches[1], first.patches[1]);
  EXPECT_NE(third.patches[2], first.patches[2]);
  // A title fully faded out draws an empty patch, which is not handed on.
  const OverlayFrame faded = at(*patches, seq, Time::ZERO, captions);
  EXPECT_EQ(faded.patches.size(), 2u);

  // The fade alone through one more look than are kept: the one least recently used
  // goes, and comes back only by being drawn again.
  core::Sequence fade = seq;
  fade.tracks.erase(fade.tracks.begin());
  const CaptionLayer none;
  auto kept = OverlayPatches::create(gpu, kFrameW, kFrameH);
  ASSERT_TRUE(kept.has_value());
  constexpr std::uint32_t looks = OverlayPatches::kCapacity + 1;
  const auto look = [&](std::uint32_t i) { (void)at(*kept, fade, Time::create(i, looks + 1), none); };
  for (std::uint32_t i = 1; i < looks; ++i) look(i);
  look(1);
  EXPECT_EQ(kept->renders, looks - 1) << "every look kept so far";
  look(looks);
  look(1);
  EXPECT_EQ(kept->renders, looks) << "the first look was used again, so the second went";
  look(2);
  EXPECT_EQ(kept->renders, looks + 1);

  // Few patches, but large: the fade grown past the sides of a 4K canvas, where three
  // of its looks are more than the bytes kept, so the first goes.
  core::Sequence grown = fade;
  core::Transform clear{{0.0f, 0.0f}, {40, 40}, 0, 0}, shown = clear;
  shown.opacity = 1;
  grown.tracks[0].clips.mut()[0].transform =
      core::Animatable<core::Transform>::keyframed({{Time::ZERO, clear}, {Time::create(1, 1), shown}});
  auto large = OverlayPatches::create(gpu, 4096, 2304);
  ASSERT_TRUE(large.has_value());
  for (const std::int64_t tenth : {1, 2, 3, 1}) (void)at(*large, grown, Time::create(tenth, 10), none);
  EXPECT_EQ(large->renders, 4u) << "the first look was dropped for its bytes";
}

}  // namespace
}  // namespace quarn::render
