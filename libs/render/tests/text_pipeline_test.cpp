// The text pipeline on Mesa's software GL: glyphs drawn from the distance-field atlas
// against FreeType's own anti-aliased rendering, outlines, placement by anchor, crop,
// the atlas's dirty-rectangle upload and the instance buffer's growth.
#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "render_fixture.hpp"
#include <quarn/assets/font_face.hpp>
#include <quarn/render/text/text_pipeline.hpp>
#include <quarn/render/text/title_layer.hpp>

namespace quarn::render {
namespace {

using core::Time;
using testing::Box;
using testing::RenderTest;

// Positions and sizes below are divided by these to give fractions of the surface, so x = 40
// becomes 0.0625. A mask holds 640 x 240 = 153600 entries, row by row from the top left.
constexpr std::uint32_t kSurfaceW = 640, kSurfaceH = 240;

using Mask = std::vector<bool>;

// Turns each row-major index back into a pixel: at width 640, index 1290 is x = 10, y = 2. A mask
// with nothing lit returns the box as it starts, which a test below recognises by x1 == -1.
Box box_of(const Mask& m, std::uint32_t w) {
  Box b;
  for (std::size_t i = 0; i < m.size(); ++i)
    if (m[i]) b.add(int(i % w), int(i / w));
  return b;
}

// Pixels lit in both masks divided by pixels lit in either: 1 for equal shapes, falling with any
// shift or change of weight. Two blank masks give 0, not 1, so a picture that failed to draw
// cannot pass a threshold. `b` must be at least as long as `a`.
double iou(const Mask& a, const Mask& b) {
  std::size_t both = 0, either = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  return either == 0 ? 0.0 : double(both) / double(either);
}

// FreeType's anti-aliased rendering of `text` (unhinted) with the run's top-left at
// (x0, y0) and the baseline `ascent` below it: coverage above one half is lit.
Mask freetype_mask(const assets::FontFace& face, std::string_view text, float px, float x0, float y0, float ascent) {
  FT_Face f = face.face();
  // The size is in 1/64 units, so 96 px is passed as 6144. At 72 dpi a point is one pixel, and the
  // width of 0 means the same as the height.
  EXPECT_EQ(FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(px * 64)), 72, 72), 0);
  // Sums are kept in int because the bitmaps of neighbouring letters may overlap, and two bytes
  // added can pass 255.
  std::vector<int> coverage(std::size_t{kSurfaceW} * kSurfaceH, 0);
  double pen = x0;
  for (char c : text) {
    EXPECT_EQ(FT_Load_Char(f, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
    const FT_Bitmap& bm = f->glyph->bitmap;
    // Only the bitmap's position is rounded. The pen keeps its fraction, so rounding errors do not
    // add up along the run.
    const int left = int(std::lround(pen)) + f->glyph->bitmap_left;
    // `bitmap_top` counts upwards from the baseline while y grows downwards, hence the
    // subtraction.
    const int top = int(std::lround(y0 + ascent)) - f->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned col = 0; col < bm.width; ++col) {
        const int x = left + int(col), y = top + int(r);
        if (x >= 0 && y >= 0 && x < int(kSurfaceW) && y < int(kSurfaceH))
          coverage[std::size_t(y) * kSurfaceW + std::size_t(x)] += bm.buffer[r * unsigned(bm.pitch) + col];
      }
    // The linear advance is unhinted and in 16.16 fixed point, so 65536 stands for one pixel.
    pen += double(f->glyph->linearHoriAdvance) / 65536.0;
  }
  Mask m(coverage.size());
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = coverage[i] > 127;
  return m;
}

class TextPipelineTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    auto r = FrameRenderer::create(gpu, kSurfaceW, kSurfaceH);
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test uses an
    // empty `frame`.
    ASSERT_TRUE(r.has_value());
    frame.emplace(std::move(*r));
    pipeline = TextPipeline::create(gpu);
  }

  TextRun run_of(std::string_view s, float px) {
    auto run = prepare_caption_run(text, s, px, std::nullopt);
    EXPECT_TRUE(run.has_value());
    // The failure is already recorded above; the empty run only lets the caller go on without
    // reading a missing value.
    return run ? *run : TextRun{};
  }

  // Lit: red above one half over the cleared black target.
  Mask lit(std::uint8_t channel = 0) {
    const auto px = read_rgba(frame->target);
    Mask m(std::size_t{kSurfaceW} * kSurfaceH);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = px[i * 4 + channel] > 127;
    return m;
  }

  // Draws `run` alone on a cleared target with its top left at pixel (x0, y0). The atlas must be
  // bound before the draw, since a pipeline without one draws nothing. `u` is a copy: the caller's
  // colours and outline pass through, while position, size and aspect are overwritten.
  void draw_at(const TextRun& run, float x0, float y0, TextUniforms u = {}) {
    frame->clear(gpu);
    pipeline.atlas_bind_group(gpu, text.atlas());
    u.origin[0] = x0 / kSurfaceW;
    u.origin[1] = y0 / kSurfaceH;
    u.size[0] = run.width / kSurfaceW;
    u.size[1] = run.height / kSurfaceH;
    u.target_aspect = float(kSurfaceW) / kSurfaceH;
    pipeline.draw(gpu, frame->target_view, u, box_local_instances(run.instances, run.width, run.height));
  }

  std::optional<FrameRenderer> frame;
  TextPipeline pipeline;
  TextRenderer text;
};

TEST_F(TextPipelineTest, UniformsMatchTheShaderLayout) {
  const auto block = pipeline.pipeline.uniform_block("TextUniforms");
  ASSERT_TRUE(block.has_value());
  // The last member starts at 64 and its four floats take 16 bytes, which makes 80. The four
  // single floats from 32 to 47 bring the first colour to a multiple of 16.
  EXPECT_EQ(block->data_size, 80u);
  const std::vector<std::pair<std::string, std::uint32_t>> table{
      {"origin", 0},    {"size", 8},     {"crop_min", 16},     {"crop_max", 24},   {"target_aspect", 32},
      {"rotation", 36}, {"opacity", 40}, {"outline_dist", 44}, {"fill_color", 48}, {"outline_color", 64}};
  // Must be fatal: the loop indexes the block's members by the table's length.
  ASSERT_EQ(block->members.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(block->members[i].name, table[i].first);
    EXPECT_EQ(block->members[i].offset, table[i].second) << table[i].first;
  }
}

TEST_F(TextPipelineTest, GlyphsCoverFreeTypesRenderingAndOutlinesRingThem) {
  const TextRun run = run_of("Quarn", 96);
  ASSERT_EQ(run.instances.size(), 5u);
  draw_at(run, 40, 40);
  const Mask drawn = lit();
  auto source = assets::resolve_font(text.fonts(), std::nullopt);
  ASSERT_TRUE(source.has_value());
  auto face = assets::parse_font_face(*source);
  ASSERT_TRUE(face.has_value());
  const Mask reference = freetype_mask(*face, "Quarn", 96, 40, 40, run.ascent);
  EXPECT_GE(iou(drawn, reference), 0.97);

  // A white fill with a red outline: red pixels ring the letters, the fill stays.
  TextUniforms u;
  // The distance is twice the width over the font size, here 2 * 6 / 96 = 0.125.
  u.outline_dist = outline_distance(6, {255, 0, 0, 255}, 96);
  EXPECT_FLOAT_EQ(u.outline_dist, 0.125f);
  u.outline_color[0] = 1;
  u.outline_color[3] = 1;
  draw_at(run, 40, 40, u);
  const auto px = read_rgba(frame->target);
  std::size_t ring = 0, ring_on_fill = 0;
  Box ring_box;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    // Low green and blue keep out the white fill, and the strict limits also drop most blended
    // edge pixels.
    const bool red = px[i * 4] > 200 && px[i * 4 + 1] < 60 && px[i * 4 + 2] < 60;
    if (!red) continue;
    ++ring;
    ring_on_fill += reference[i];
    ring_box.add(int(i % kSurfaceW), int(i / kSurfaceW));
  }
  EXPECT_GT(ring, 1500u);
  // Fewer than one ring pixel in twenty may fall on a letter: a ring of 2000 allows at most 99.
  EXPECT_LT(ring_on_fill, ring / 20) << "the ring lies outside the letters";
  const Box letters = box_of(reference, kSurfaceW);
  EXPECT_NEAR(ring_box.x0, letters.x0 - 6, 3);
  EXPECT_NEAR(ring_box.x1, letters.x1 + 6, 3);
  Mask white(reference.size());
  // Green tells the fill from the outline: white has it and pure red does not, so the letters can
  // be compared again without their ring.
  for (std::size_t i = 0; i < white.size(); ++i) white[i] = px[i * 4 + 1] > 127;
  EXPECT_GE(iou(white, reference), 0.95);

  // Outline widths: 3 px at 60 is 0.1 units; 10 px at 20 stops at 0.42; a clear colour none.
  EXPECT_FLOAT_EQ(outline_distance(3, {0, 0, 0, 255}, 60), 0.1f);
  EXPECT_FLOAT_EQ(outline_distance(10, {0, 0, 0, 255}, 20), 0.42f);
  EXPECT_EQ(outline_distance(10, {0, 0, 0, 0}, 20), 0.0f);
}

TEST_F(TextPipelineTest, TitlesArePlacedByAnchorAndCut) {
  const TextRun run = run_of("Quarn", 96);
  auto source = assets::resolve_font(text.fonts(), std::nullopt);
  ASSERT_TRUE(source.has_value());
  auto face = assets::parse_font_face(*source);
  ASSERT_TRUE(face.has_value());
  core::Title title;
  title.text = "Quarn";
  title.font_size = 96;
  title.color = {255, 255, 255, 255};
  title.anchor = core::Anchor::BottomRight;
  core::Transform tr;
  // The position is an offset from the centre of the surface, so the anchor lands at 0.5 + 0.4 =
  // 0.9 on both axes, pixel (576, 216).
  tr.position = {0.4f, 0.4f};
  const core::Rect whole;
  ASSERT_TRUE(draw_title_layer(*frame, gpu, pipeline, text, run, title, {}, tr, Time::ZERO, Time::create(5, 1),
                               kSurfaceW, kSurfaceH, true, whole));
  // The box's bottom-right corner at (0.9, 0.9): the lit pixels are FreeType's placed there.
  const float x0 = 0.9f * kSurfaceW - run.width, y0 = 0.9f * kSurfaceH - run.height;
  const Box drawn = box_of(lit(), kSurfaceW);
  const Box reference = box_of(freetype_mask(*face, "Quarn", 96, x0, y0, run.ascent), kSurfaceW);
  EXPECT_NEAR(drawn.x0, reference.x0, 2);
  EXPECT_NEAR(drawn.x1, reference.x1, 2);
  EXPECT_NEAR(drawn.y0, reference.y0, 2);
  EXPECT_NEAR(drawn.y1, reference.y1, 2);
  EXPECT_LE(drawn.x1, int(0.9f * kSurfaceW));

  // Crop (0, 0, 0.5, 1) keeps the left half of the box.
  ASSERT_TRUE(draw_title_layer(*frame, gpu, pipeline, text, run, title, {}, tr, Time::ZERO, Time::create(5, 1),
                               kSurfaceW, kSurfaceH, true, core::Rect{0, 0, 0.5f, 1}));
  const Box half = box_of(lit(), kSurfaceW);
  // Cropping cuts without moving or scaling, so the left edge must match exactly.
  EXPECT_EQ(half.x0, drawn.x0);
  EXPECT_NEAR(half.x1, x0 + run.width / 2, 1.5);

  // Opacity -1 draws nothing but still counts; an empty run counts nothing.
  tr.opacity = -1;
  EXPECT_TRUE(draw_title_layer(*frame, gpu, pipeline, text, run, title, {}, tr, Time::ZERO, Time::create(5, 1),
                               kSurfaceW, kSurfaceH, true, whole));
  // x1 is -1 only when nothing is lit, which also shows that the half title of the previous draw
  // was cleared away.
  EXPECT_EQ(box_of(lit(), kSurfaceW).x1, -1);
  EXPECT_FALSE(draw_title_layer(*frame, gpu, pipeline, text, TextRun{}, title, {}, tr, Time::ZERO, Time::create(5, 1),
                                kSurfaceW, kSurfaceH, true, whole));

  // Centre, no scale: centred; TopLeft at scale 2 grows about the box centre.
  title.anchor = core::Anchor::Center;
  const auto centred = title_draws(run, title, {}, {}, Time::ZERO, Time::create(5, 1), kSurfaceW, kSurfaceH, whole);
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_FLOAT_EQ(centred[0].origin[0], 0.5f - run.width / kSurfaceW / 2);
  EXPECT_EQ(centred[0].crop_min[0], -10.0f);
  title.anchor = core::Anchor::TopLeft;
  core::Transform twice;
  twice.scale = {2, 2};
  const auto grown = title_draws(run, title, {}, twice, Time::ZERO, Time::create(5, 1), kSurfaceW, kSurfaceH, whole);
  // Unscaled, the box starts at 0.5 with width w and its centre at 0.5 + w/2. At width 2w about
  // that centre it starts at 0.5 - w/2: for w = 0.4, the span 0.5 to 0.9 becomes 0.3 to 1.1.
  EXPECT_FLOAT_EQ(grown[0].origin[0], 0.5f - run.width / kSurfaceW / 2);
  EXPECT_FLOAT_EQ(grown[0].size[0], 2 * run.width / kSurfaceW);
}

TEST_F(TextPipelineTest, DirtyRectanglesUploadWhatAFullUploadWould) {
  // The first layout's glyphs go up whole; a later layout's new glyphs as rectangles.
  run_of("Quarn", 96);
  pipeline.atlas_bind_group(gpu, text.atlas());
  const TextRun later = run_of("xyzw", 96);
  // Without pending rectangles the patching path would not run and the comparison below would
  // prove nothing.
  ASSERT_FALSE(text.atlas().dirty().empty());
  draw_at(later, 30, 30);
  // Still the one upload from the first bind, so the new letters arrived as rectangles.
  EXPECT_EQ(pipeline.full_uploads, 1u);
  const Mask patched = lit();
  TextPipeline fresh = TextPipeline::create(gpu);
  // draw_at uses the member pipeline, so the fresh one is swapped in. It has uploaded nothing yet
  // and must send the whole atlas.
  std::swap(fresh, pipeline);
  draw_at(later, 30, 30);
  EXPECT_EQ(patched, lit());
  // Two blank masks would also be equal, so the picture must hold something.
  EXPECT_GT(std::count(patched.begin(), patched.end(), true), 1000);

  // A reset uploads the whole atlas again.
  text.atlas().reset();
  pipeline.atlas_bind_group(gpu, text.atlas());
  // One upload by the swapped-in pipeline's first draw and one after the reset.
  EXPECT_EQ(pipeline.full_uploads, 2u);
  EXPECT_EQ(pipeline.atlas_generation, text.atlas().generation());
}

TEST_F(TextPipelineTest, TheInstanceBufferGrowsToTwiceOrToTheCount) {
  pipeline.atlas_bind_group(gpu, text.atlas());
  const TextUniforms u;
  std::vector<GlyphInstance> glyphs(300);
  EXPECT_EQ(pipeline.instance_capacity, 256u);
  pipeline.draw(gpu, frame->target_view, u, glyphs);
  // Twice 256 is 512, which holds 300.
  EXPECT_EQ(pipeline.instance_capacity, 512u);
  // Each instance takes 32 bytes, so the buffer is 16384 bytes long.
  EXPECT_EQ(pipeline.instance_buffer.size(), 512u * 32);
  pipeline.draw(gpu, frame->target_view, u, std::vector<GlyphInstance>(100));
  EXPECT_EQ(pipeline.instance_capacity, 512u) << "never shrinks";
  TextPipeline other = TextPipeline::create(gpu);
  other.atlas_bind_group(gpu, text.atlas());
  other.draw(gpu, frame->target_view, u, std::vector<GlyphInstance>(600));
  // Doubling would give 512, too few for 600, so the count itself becomes the capacity.
  EXPECT_EQ(other.instance_capacity, 600u);
  // Before the atlas reaches the GPU nothing is drawn and nothing grows.
  TextPipeline idle = TextPipeline::create(gpu);
  idle.draw(gpu, frame->target_view, u, std::vector<GlyphInstance>(600));
  EXPECT_EQ(idle.instance_capacity, 256u);
}

}  // namespace
}  // namespace quarn::render
