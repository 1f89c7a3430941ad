// The caption layer: its measures on a 1080p frame, line breaking with tracking and
// long words, block placement, the plate, the emphasised word, and an atlas reset
// forced between two lines, on Mesa's software GL.
#include <algorithm>

#include "render_fixture.hpp"
#include <quarn/render/captions/caption_layer.hpp>

namespace quarn::render {
namespace {

using core::Time;
using testing::Box;
using testing::RenderTest;

// Every word gets the same second field, "m", and the same last value, 1, so the words differ only
// in their text and their times, which are given in seconds.
core::CaptionWord word(std::string text, double from_s, double to_s) {
  return core::CaptionWord{std::move(text), "m", {core::time_from_secs(from_s), core::time_from_secs(to_s)}, {}, 1};
}

// All the words go on a single page, so the tests can lay out set.pages[0] and know it is the page
// the layer draws. The set starts enabled; a test that needs captions off clears the flag on a
// copy.
core::CaptionPageSet page_set(std::vector<core::CaptionWord> words, core::CaptionStyle style) {
  std::vector<core::CaptionPage> pages{core::CaptionPage::from_words(std::move(words))};
  return core::CaptionPageSet::from_pages(std::move(pages), {}, std::move(style), true);
}

TEST(CaptionMeasures, DefaultsOnA1080pFrame) {
  // The defaults the layer reads, as core holds them.
  const core::CaptionStyle style = core::CaptionSettings::create_default().style;
  // The defaults are pinned first because the pixel figures below are derived from them: a changed
  // default fails here, by name, before it shows up as a wrong measure.
  EXPECT_FLOAT_EQ(style.font_size_pct, 0.07f);
  EXPECT_FLOAT_EQ(style.y_position_pct, 0.22f);
  EXPECT_FLOAT_EQ(style.max_width_pct, 0.86f);
  // std::get throws if the default emphasis is of another kind, so this line also checks the kind
  // itself.
  const auto& emphasis = std::get<core::Emphasis::ColorAndScale>(style.emphasis.kind);
  EXPECT_EQ(emphasis.color, (core::Rgba8{0xFF, 0xD6, 0x0A, 255}));
  EXPECT_FLOAT_EQ(emphasis.factor, 1.15f);
  EXPECT_EQ(style.anchor, core::Anchor::BottomCenter);

  const CaptionMetrics m = caption_metrics(style, 1920, 1080);
  // Font size and margin are fractions of the height and the line limit is a fraction of the
  // width: 0.07 x 1080 = 75.6, 0.86 x 1920 = 1651.2 and 0.22 x 1080 = 237.6.
  EXPECT_NEAR(m.font_size, 75.6f, 1e-3);
  EXPECT_NEAR(m.max_width, 1651.2f, 1e-2);
  EXPECT_NEAR(m.margin, 237.6f, 1e-3);
  core::CaptionStyle tiny = style;
  tiny.font_size_pct = 0;
  tiny.max_width_pct = 0;
  // Zero fractions on a zero-sized frame would give a font of size 0, so the result is held at 1.
  // On a frame 1000 wide the line limit stops at 0.05 x 1000 = 50.
  EXPECT_EQ(caption_metrics(tiny, 0, 0).font_size, 1.0f) << "at least one pixel";
  EXPECT_EQ(caption_metrics(tiny, 1000, 100).max_width, 50.0f) << "at least 5 % of the width";

  TextRenderer text;
  CaptionBlock block;
  const core::CaptionPageSet set = page_set({word("Hello", 0, 1), word("there", 1, 2)}, style);
  ASSERT_EQ(lay_out_caption_page(set.pages[0], style, text, 1920, 1080, block), CaptionLayout::Laid);
  ASSERT_EQ(block.lines.size(), 1u);
  // With the bottom anchor the margin is measured up from the frame's lower edge, so y0 + height
  // comes to 1080 - 237.6 = 842.4, whatever the font makes the block's height.
  EXPECT_NEAR(block.y0 + block.height, 1080 - 237.6f, 1e-3) << "the block's bottom edge above the margin";
  EXPECT_NEAR(block.x0, (1920 - block.width) / 2, 1e-3);
  core::CaptionStyle top_left = style;
  top_left.anchor = core::Anchor::TopLeft;
  // Both insets come from the one margin, 0.1 x 1080 = 108. The left inset is therefore 108 too,
  // not a tenth of the width, which would be 192.
  top_left.y_position_pct = 0.1f;
  ASSERT_EQ(lay_out_caption_page(set.pages[0], top_left, text, 1920, 1080, block), CaptionLayout::Laid);
  EXPECT_NEAR(block.x0, 108, 1e-3);
  EXPECT_NEAR(block.y0, 108, 1e-3);
}

TEST(CaptionMeasures, LinesBreakGreedilyWithTracking) {
  TextRenderer text;
  core::CaptionStyle style;
  const auto ab = measure_text_width(text, "ab cd", 50, std::nullopt);
  ASSERT_TRUE(ab.has_value());
  const auto run = prepare_caption_run(text, "ab cd", 50, std::nullopt);
  ASSERT_TRUE(run.has_value());
  // The run's width is rounded up to a whole pixel while the measure is not, so the two may differ
  // by up to one pixel.
  EXPECT_NEAR(*ab, run->width, 1.0) << "the measure is the run's advance before rounding up";
  // A font path that cannot be read gives no measure at all, rather than the width in some other
  // font.
  EXPECT_FALSE(measure_text_width(text, "ab", 50, std::string_view("/nowhere/font.ttf")).has_value());

  // Two two-letter words: five counted characters, 4 x 0.1 x 50 = 20 px wider. Just
  // below that width they break, just above they stay together.
  const core::CaptionPage page = core::CaptionPage::from_words({word("ab", 0, 1), word("cd", 1, 2)});
  style.tracking = 0.1f;
  EXPECT_EQ(break_caption_lines(page, text, 50, style, *ab + 19.5f).size(), 2u);
  EXPECT_EQ(break_caption_lines(page, text, 50, style, *ab + 20.5f).size(), 1u);
  style.tracking = 0;
  // Without tracking, half a pixel of slack is enough, which shows that the 20 px above came from
  // the tracking alone.
  EXPECT_EQ(break_caption_lines(page, text, 50, style, *ab + 0.5f).size(), 1u);

  // A word wider than the limit has a line of its own; words are never split.
  const core::CaptionPage long_word =
      core::CaptionPage::from_words({word("a", 0, 1), word("extraordinarily", 1, 2), word("b", 2, 3)});
  // The limit of 100 px is narrower than the long word at size 50. That word closes the line
  // holding "a", and "b" cannot join it afterwards, which makes three lines.
  const auto lines = break_caption_lines(long_word, text, 50, style, 100);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].size(), 1u);
  EXPECT_EQ(lines[1][0].text, "extraordinarily");
}

class CaptionLayerTest : public RenderTest {
 protected:
  static constexpr std::uint32_t kW = 640, kH = 360;
  // The base set-up runs first because both create calls need its gpu. A failed ASSERT here is
  // fatal, so GoogleTest does not run the test body and the optionals are not read while empty.
  void SetUp() override {
    RenderTest::SetUp();
    auto r = FrameRenderer::create(gpu, kW, kH);
    ASSERT_TRUE(r.has_value());
    frame.emplace(std::move(*r));
    auto o = OverlayPipeline::create(gpu);
    ASSERT_TRUE(o.has_value());
    overlay.emplace(std::move(*o));
  }
  // Draws at the fixture's frame size with the last flag true. The skipped-page check calls the
  // layer directly because it needs that flag false.
  CaptionDrawn draw(const CaptionLayer& layer, TextRenderer& renderer, Time t) {
    return layer.draw(*frame, gpu, *overlay, renderer, t, kW, kH, true);
  }
  std::optional<FrameRenderer> frame;
  std::optional<OverlayPipeline> overlay;
  TextRenderer text;
};

TEST_F(CaptionLayerTest, TheSpokenWordIsEmphasisedInsideItsBoxOnly) {
  core::CaptionStyle style;
  // An outline would add pixels around the glyphs that belong to neither colour count and lie
  // outside the quads' box.
  style.outline_px = 0;
  style.emphasis.kind = core::Emphasis::ColorAndScale{{0xFF, 0xD6, 0x0A, 255}, 1.15f};
  const core::CaptionPageSet set = page_set({word("one", 0, 1), word("two", 1, 2), word("three", 2, 3)}, style);
  const CaptionLayer layer(set);
  ASSERT_EQ(draw(layer, text, core::time_from_secs(1.5)), CaptionDrawn::Drawn);
  const auto px = read_rgba(frame->target);

  // The word's box: its quads' union, scaled about its centre, on the target.
  CaptionBlock block;
  // The layout is repeated with the same page, style and frame size as the draw, so its quads sit
  // where the drawn ones do before the emphasis scales them.
  ASSERT_EQ(lay_out_caption_page(set.pages[0], style, text, kW, kH, block), CaptionLayout::Laid);
  const CaptionLine& line = block.lines[0];
  const auto [s, e] = line.text.spans[1];
  // The bounds start inside out, so the first quad of the word sets all four of them.
  float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  for (std::size_t i = 0; i < line.run.instances.size(); ++i) {
    // char_indices runs parallel to instances, and the word's span is half open: a glyph whose
    // index equals e already belongs to what follows.
    if (line.run.char_indices[i] < s || line.run.char_indices[i] >= e) continue;
    const GlyphInstance& q = line.run.instances[i];
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], q.pos[a]);
      hi[a] = std::max(hi[a], q.pos[a] + q.size[a]);
    }
  }
  // Quad positions are relative to their line, and a line is centred within the block's width, so
  // half of the spare width is added to the block's left edge.
  const float ox = block.x0 + (block.width - line.run.width) / 2, oy = block.y0;
  const float cx = ox + (lo[0] + hi[0]) / 2, cy = oy + (lo[1] + hi[1]) / 2;
  // Scaling about the centre multiplies the half extents: a word 40 px wide has a half width of
  // 20, which grows to 23.
  const float hw = (hi[0] - lo[0]) / 2 * 1.15f, hh = (hi[1] - lo[1]) / 2 * 1.15f;
  std::size_t yellow = 0, white = 0;
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const std::uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
      // The ranges bracket the emphasis colour 255, 214, 10. Blended edge pixels can fall outside
      // both this test and the white one, and are then not counted.
      if (p[0] > 200 && p[1] > 170 && p[1] < 240 && p[2] < 60) {
        ++yellow;
        EXPECT_LE(std::abs(float(x) - cx), hw + 1) << x << "," << y;
        EXPECT_LE(std::abs(float(y) - cy), hh + 1) << x << "," << y;
      } else if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
        ++white;
      }
    }
  // Without a minimum count the box checks above would pass on a picture with no yellow in it.
  EXPECT_GT(yellow, 200u);
  EXPECT_GT(white, 300u) << "the other words in the fill colour";

  // Between pages, captions off, or no words: nothing, and the target is not cleared.
  EXPECT_EQ(draw(layer, text, core::time_from_secs(9)), CaptionDrawn::Nothing);
  core::CaptionPageSet off = set;
  off.enabled = false;
  EXPECT_EQ(draw(CaptionLayer(off), text, core::time_from_secs(1.5)), CaptionDrawn::Nothing);
  EXPECT_EQ(read_rgba(frame->target), px);
  EXPECT_EQ(draw(CaptionLayer(), text, core::time_from_secs(1.5)), CaptionDrawn::Nothing);
}

TEST_F(CaptionLayerTest, APlateFramesTheBlockByItsPadding) {
  core::CaptionStyle style;
  style.background = core::CaptionBackground{{0, 0, 255, 255}, 0.02f};
  style.emphasis.kind = core::Emphasis::None{};
  const core::CaptionPageSet set = page_set({word("Plate", 0, 1)}, style);
  ASSERT_EQ(draw(CaptionLayer(set), text, core::time_from_secs(0.5)), CaptionDrawn::Drawn);
  CaptionBlock block;
  ASSERT_EQ(lay_out_caption_page(set.pages[0], style, text, kW, kH, block), CaptionLayout::Laid);
  const auto px = read_rgba(frame->target);
  Box plate;
  // Blue above half marks the plate. The white letters pass as well, but they lie inside the plate
  // and so do not widen the box.
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x)
      if (px[(std::size_t(y) * kW + x) * 4 + 2] > 127) plate.add(int(x), int(y));
  const float pad = 0.02f * kH;  // 7.2 px here, 21.6 px at 1080
  EXPECT_NEAR(plate.x0, block.x0 - pad, 1);
  EXPECT_NEAR(plate.y0, block.y0 - pad, 1);
  // x1 and y1 are the last covered pixels, so one is added to reach the plate's outer edge.
  EXPECT_NEAR(plate.x1 + 1, block.x0 + block.width + pad, 1);
  EXPECT_NEAR(plate.y1 + 1, block.y0 + block.height + pad, 1);
}

TEST_F(CaptionLayerTest, AResetBetweenLinesNeverDrawsAStaleQuad) {
  core::CaptionStyle style;
  style.max_width_pct = 0.05f;  // one word a line
  style.emphasis.kind = core::Emphasis::None{};
  const core::CaptionPageSet set = page_set({word("first", 0, 1), word("second", 1, 2)}, style);
  const Time t = core::time_from_secs(0.5);

  // Reference: the page drawn with a settled atlas.
  TextRenderer clean;
  ASSERT_EQ(draw(CaptionLayer(set), clean, t), CaptionDrawn::Drawn);
  const auto reference = read_rgba(frame->target);

  // A reset after the first line of the first layout: laid out once more, same picture.
  int resets_left = 1;
  CaptionLayer once(set);
  // The hook replaces the layout of a single line. It prepares the run first and resets the atlas
  // afterwards, so the quads it returns point at glyphs the atlas no longer holds.
  once.line_layout = [&](TextRenderer& r, std::string_view s, float size, std::optional<std::string_view> font) {
    auto run = prepare_caption_run(r, s, size, font);
    // The counter is only touched for "first", because && stops early for other lines. The first
    // pass takes it from 1 to 0 and resets; the repeated pass finds 0 and leaves the atlas alone.
    if (s == "first" && resets_left-- > 0) r.atlas().reset();
    return run;
  };
  EXPECT_EQ(draw(once, text, t), CaptionDrawn::Drawn);
  EXPECT_EQ(read_rgba(frame->target), reference);

  // A reset under every layout: the page is skipped this frame and nothing is drawn.
  frame->clear(gpu);
  const auto black = read_rgba(frame->target);
  CaptionLayer always(set);
  always.line_layout = [](TextRenderer& r, std::string_view s, float size, std::optional<std::string_view> font) {
    auto run = prepare_caption_run(r, s, size, font);
    // With no counter the reset happens on each attempt, so laying the page out again cannot
    // settle it.
    if (s == "first") r.atlas().reset();
    return run;
  };
  EXPECT_EQ(always.draw(*frame, gpu, *overlay, text, t, kW, kH, false), CaptionDrawn::Skipped);
  EXPECT_EQ(read_rgba(frame->target), black);
}

}  // namespace
}  // namespace quarn::render
