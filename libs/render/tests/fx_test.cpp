// The raster passes on the software GL device against CPU references of their
// formulas, the pass chaining through the three layer textures, and the host-side
// choice and packing of effect parameters.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "render_fixture.hpp"
#include <quarn/render/fx/fx_pipelines.hpp>

namespace quarn::render {
namespace {

using core::Time;
using testing::RenderTest;

// A colourful 4:2:0 picture with sharp blocks in luma, so blurs have edges to soften.
video::DecodedFrame pattern_frame(std::uint32_t w, std::uint32_t h) {
  // Range and matrix set here must agree with the uniforms that FxTest::run writes by hand,
  // because that function does not read them from the picture.
  video::DecodedFrame f;
  f.width = w;
  f.height = h;
  f.y_stride = w;
  f.chroma_width = video::chroma_extent(w);
  f.chroma_stride = f.chroma_width;
  f.chroma_height = video::chroma_extent(h);
  f.full_range = true;
  f.matrix = video::matrix_bt709;
  f.id = video::next_frame_id();
  f.y.resize(std::size_t{w} * h);
  f.u.resize(std::size_t{f.chroma_width} * f.chroma_height);
  f.v.resize(f.u.size());
  // Luma alternates between 50 and 200 in blocks of 7 x 11 texels: texel (0, 0) is 50, (7, 0) is
  // 200 and (7, 11) is 50 again.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) f.y[y * w + x] = ((x / 7 + y / 11) % 2) ? 200 : 50;
  for (std::uint32_t y = 0; y < f.chroma_height; ++y)
    for (std::uint32_t x = 0; x < f.chroma_width; ++x) {
      // Chroma changes slowly, rising from 90 to below 170 in one plane and falling from 170 to
      // above 100 in the other, so neither expression leaves a byte.
      f.u[y * f.chroma_width + x] = static_cast<std::uint8_t>(90 + 80 * x / f.chroma_width);
      f.v[y * f.chroma_width + x] = static_cast<std::uint8_t>(170 - 70 * y / f.chroma_height);
    }
  return f;
}

// Builds an enabled-by-default effect with constant float parameters. Names left out are not
// stored, which leaves their defaults to pack_effect_params and lets a test add a parameter of
// another type under such a name later.
core::Effect effect(std::string kind, std::vector<std::pair<std::string, float>> params = {}) {
  core::Effect e;
  e.id = "fx1";
  e.kind = std::move(kind);
  for (auto& [name, value] : params)
    e.params.emplace(name, core::Animatable<core::EffectValue>::constant(core::EffectValue::make_float(value)));
  return e;
}

struct Image {
  std::uint32_t w = 0, h = 0;
  std::vector<double> px;  // RGBA in 0..1
  // Coordinates are signed so that a filter tap left of or above the image arrives as a negative
  // number and is clamped to the edge, as with clamp-to-edge sampling. The image must not be
  // empty, and the channel is not checked.
  double at(std::int64_t x, std::int64_t y, int c) const {
    x = std::clamp<std::int64_t>(x, 0, w - 1);
    y = std::clamp<std::int64_t>(y, 0, h - 1);
    return px[(std::size_t(y) * w + std::size_t(x)) * 4 + c];
  }
};

// Keeps the byte order, so the vector must hold width * height * 4 bytes. Each value is a whole
// number of 255ths.
Image to_image(const std::vector<std::uint8_t>& bytes, std::uint32_t w, std::uint32_t h) {
  Image im{w, h, {}};
  for (auto b : bytes) im.px.push_back(b / 255.0);
  return im;
}

// Imitates storing a value in an 8-bit texture: 0.5 is 127.5 levels, rounds to 128 and comes back
// as 0.502. The references need this between passes, or their rounding would drift from the GPU's.
double quantised(double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0; }

// The Gaussian of the blur and sharpen passes, tap by tap, along one axis; the
// result is stored in 8 bits as the layer textures do.
Image gaussian(const Image& in, double sigma, int support, bool vertical) {
  // Taps come in pairs, so an odd support is rounded up: 3 gives 2 pairs and reaches 4 texels, 5
  // gives 3 pairs and reaches 6, and 10 gives 5 pairs and reaches 10.
  const int pairs = (support + 1) / 2;
  // The copy supplies the size, and taps read the untouched input so that filtered pixels do not
  // feed their neighbours.
  Image out = in;
  for (std::uint32_t y = 0; y < in.h; ++y)
    for (std::uint32_t x = 0; x < in.w; ++x)
      for (int c = 0; c < 4; ++c) {
        // The centre tap has weight 1, and each distance adds two mirrored taps of equal weight.
        // With sigma 4 the taps at distance 4 weigh exp(-0.5) = 0.61.
        double sum = in.at(x, y, c), wsum = 1;
        for (int d = 1; d <= 2 * pairs; ++d) {
          const double wt = std::exp(-double(d) * d / (2 * sigma * sigma));
          const int dx = vertical ? 0 : d, dy = vertical ? d : 0;
          sum += wt * (in.at(std::int64_t(x) + dx, std::int64_t(y) + dy, c) +
                       in.at(std::int64_t(x) - dx, std::int64_t(y) - dy, c));
          wsum += 2 * wt;
        }
        // Dividing by the weights actually used makes up for the cut-off tails, so a flat area
        // keeps its level.
        out.px[(std::size_t(y) * in.w + x) * 4 + c] = quantised(sum / wsum);
      }
  return out;
}

// The callback receives the colour and the pixel centre in 0..1 coordinates. Its result is clamped
// and rounded here, so callbacks may return values outside the range.
Image per_pixel(const Image& in, const std::function<std::array<double, 4>(std::array<double, 4>, double, double)>& f) {
  Image out = in;
  for (std::uint32_t y = 0; y < in.h; ++y)
    for (std::uint32_t x = 0; x < in.w; ++x) {
      std::array<double, 4> c{in.at(x, y, 0), in.at(x, y, 1), in.at(x, y, 2), in.at(x, y, 3)};
      const auto r = f(c, (x + 0.5) / in.w, (y + 0.5) / in.h);
      for (int k = 0; k < 4; ++k) out.px[(std::size_t(y) * in.w + x) * 4 + k] = quantised(r[k]);
    }
  return out;
}

// The order of steps matters: channel gains first, then saturation around the luma of the gained
// colour, then contrast around 0.5. Nothing is clamped in between, so an overshoot from exposure
// can still be pulled back by contrast. Alpha passes through.
Image color_reference(const Image& in, double exposure, double contrast, double saturation, double temperature,
                      double tint) {
  return per_pixel(in, [=](std::array<double, 4> c, double, double) {
    // Temperature pushes red and blue in opposite directions and tint moves green. Temperature 1
    // multiplies red by 1.25 and blue by 0.75; tint -0.5 multiplies green by 0.875.
    double r = c[0] * std::exp2(exposure) * (1 + 0.25 * temperature);
    double g = c[1] * std::exp2(exposure) * (1 + 0.25 * tint);
    double b = c[2] * std::exp2(exposure) * (1 - 0.25 * temperature);
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // Saturation 0 sets the three channels to the luma and 1 leaves them as they were.
    r = luma + (r - luma) * saturation;
    g = luma + (g - luma) * saturation;
    b = luma + (b - luma) * saturation;
    // The slope is one plus the contrast, so -1 flattens any input to 0.5 and 0 changes nothing.
    const auto k = [&](double v) { return (v - 0.5) * (1 + contrast) + 0.5; };
    return std::array<double, 4>{k(r), k(g), k(b), c[3]};
  });
}

// Largest difference between two images in 8-bit levels.
double max_level_difference(const Image& a, const Image& b) {
  // Both images must have the same size. Rounding removes floating-point noise, so limits of 1.0
  // or 2.0 in the tests mean whole 8-bit levels. Alpha is compared as well.
  double worst = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i)
    worst = std::max(worst, std::round(std::abs(a.px[i] - b.px[i]) * 255.0));
  return worst;
}

class FxTest : public RenderTest {
 protected:
  // The input is the picture as shown before the effects, and the result is the index of the layer
  // texture in which the chain ended.
  struct Run {
    Image input, output;
    std::uint32_t result = 0;
  };

  // Draws the picture into layer texture 0, shows it, runs the chain and shows the result.
  Run run(std::uint32_t w, std::uint32_t h, const std::vector<core::Effect>& effects, Time at = Time::ZERO) {
    auto renderer = FrameRenderer::create(gpu, w, h);
    // A non-fatal check, because the fatal form cannot be used in a function that returns a value.
    EXPECT_TRUE(renderer.has_value());
    FxPipelines fx = FxPipelines::create(gpu);
    const video::DecodedFrame frame = pattern_frame(w, h);
    RenderUniforms into;
    into.full_range = 1;
    into.matrix = 1;
    // Siting 1 means centred chroma, so no half-texel shift is applied.
    into.chroma_siting = 1;
    into.src_dims[0] = float(w);
    into.src_dims[1] = float(h);
    into.target_aspect = float(w) / float(h);
    // ensure_targets comes first in the sequence, since it makes the layer textures that the
    // composites and the passes work on.
    renderer->draw_frame_into(gpu, frame, into, fx.ensure_targets(gpu, w, h));
    RenderUniforms show;
    show.src_dims[0] = float(w);
    show.src_dims[1] = float(h);
    show.target_aspect = float(w) / float(h);
    fx.composite(gpu, 0, renderer->target_view, show, true);
    Run out;
    // The input is read back through the same composite as the output, so comparisons measure the
    // passes alone and not the YUV conversion. It must be read now, before the second composite
    // overwrites the target.
    out.input = to_image(read_rgba(renderer->target), w, h);
    // The chain borrows pointers to the caller's effects, which outlive the call.
    std::vector<const core::Effect*> chain;
    for (const auto& e : effects) chain.push_back(&e);
    out.result = fx.run_passes(gpu, chain, at);
    fx.composite(gpu, out.result, renderer->target_view, show, true);
    out.output = to_image(read_rgba(renderer->target), w, h);
    return out;
  }
};

TEST_F(FxTest, ColorPassMatchesItsFormulaWithinOneLevel) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, float>> params;
    double exposure, contrast, saturation, temperature, tint;
  };
  // The numbers repeat the parameters for the reference and spell out the defaults of those not
  // given: saturation 1 and the others 0.
  const Case cases[] = {
      {"defaults are the identity", {}, 0, 0, 1, 0, 0},
      {"exposure 1 doubles", {{"exposure", 1.0f}}, 1, 0, 1, 0, 0},
      {"saturation 0 is Rec.709 grey", {{"saturation", 0.0f}}, 0, 0, 0, 0, 0},
      {"contrast -1 is mid-grey", {{"contrast", -1.0f}}, 0, -1, 1, 0, 0},
      {"temperature and tint", {{"temperature", 1.0f}, {"tint", -0.5f}}, 0, 0, 1, 1, -0.5},
      {"all at once", {{"exposure", -0.5f}, {"contrast", 0.4f}, {"saturation", 1.6f}}, -0.5, 0.4, 1.6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = run(48, 32, {effect("color", c.params)});
    // A single pass reads texture 0 and writes texture 1.
    EXPECT_EQ(r.result, 1u);
    const Image expected = color_reference(r.input, c.exposure, c.contrast, c.saturation, c.temperature, c.tint);
    EXPECT_LE(max_level_difference(r.output, expected), 1.0);
  }
  // This checks the flat result directly and not through the reference. Mid-grey is 127.5 levels,
  // which a byte cannot hold, so both 127 and 128 have to pass.
  const Run flat = run(48, 32, {effect("color", {{"contrast", -1.0f}})});
  for (std::size_t i = 0; i < flat.output.px.size(); ++i)
    if (i % 4 != 3) {
      ASSERT_NEAR(flat.output.px[i] * 255.0, 127.5, 1.0);
    }
}

TEST_F(FxTest, BlurAndSharpenMatchTheGaussianWithinTwoLevels) {
  // A 1080-high layer: radius 8 means sigma 4 and a support of 10 texels (5 pairs);
  // a 540-high layer halves sigma, so the same radius reaches half as far.
  struct Case {
    const char* name;
    std::uint32_t h;
    core::Effect fx;
    double sigma;
    int support;
    double amount;  // sharpen only; < 0 for blur
  };
  // Sigma is half the radius times height / 1080, and the supports are 2.5 sigma rounded up.
  // Radius 8 at 540 gives 4 * 0.5 = 2 and a support of 5. The default blur at 270 gives sigma 1,
  // so its radius is 8 too, while the default sharpen at 1080 gives 1 from radius 2.
  const Case cases[] = {
      {"blur radius 8 at 1080", 1080, effect("blur", {{"radius", 8.0f}}), 4.0, 10, -1},
      {"blur radius 8 at 540", 540, effect("blur", {{"radius", 8.0f}}), 2.0, 5, -1},
      {"blur default radius", 270, effect("blur"), 1.0, 3, -1},
      {"sharpen defaults", 1080, effect("sharpen"), 1.0, 3, 0.6},
      {"sharpen strong and wide", 540, effect("sharpen", {{"amount", 2.0f}, {"radius", 8.0f}}), 2.0, 5, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run r = run(40, c.h, {c.fx});
    // Blur and sharpen take two passes, from texture 0 through 1 into 2.
    EXPECT_EQ(r.result, 2u);
    // The horizontal result is rounded to 8 bits before the vertical pass reads it, as happens in
    // the intermediate texture.
    const Image h = gaussian(r.input, c.sigma, c.support, false);
    Image expected;
    if (c.amount < 0) {
      expected = gaussian(h, c.sigma, c.support, true);
    } else {
      // The second pass reads the unblurred picture from the effect's input.
      const Image blurred = gaussian(h, c.sigma, c.support, true);
      expected = r.input;
      // Sharpening adds the detail that the blur removed, scaled by the amount: 0.8 over a blurred
      // 0.7 with amount 0.6 gives 0.86. Alpha keeps its input value.
      for (std::size_t i = 0; i < expected.px.size(); ++i)
        if (i % 4 != 3) expected.px[i] = quantised(r.input.px[i] + c.amount * (r.input.px[i] - blurred.px[i]));
    }
    EXPECT_LE(max_level_difference(r.output, expected), 2.0);
    // A lower bound is needed because a pass that copied its input could otherwise slip through on
    // a weak effect.
    EXPECT_GT(max_level_difference(r.output, r.input), 10.0) << "the pass changed nothing";
  }
}

TEST_F(FxTest, PassThroughCases) {
  // A radius below 0.2 at 1080 is below sigma 0.1; sharpen amount 0 returns its input.
  for (const core::Effect& e : {effect("blur", {{"radius", 0.15f}}), effect("sharpen", {{"amount", 0.0f}})}) {
    SCOPED_TRACE(e.kind);
    // At height 1080 the scale is 1, so radius 0.15 means sigma 0.075. The nearest neighbour would
    // weigh about exp(-89), so a copy is the right answer for the blur.
    const Run r = run(32, 1080, {e});
    EXPECT_LE(max_level_difference(r.output, r.input), 1.0);
  }
}

TEST_F(FxTest, VignetteDarkensBeyondSizePlusSoftness) {
  const Run r = run(64, 48, {effect("vignette", {{"amount", 0.8f}, {"size", 0.3f}, {"softness", 0.0f}})});
  // Softness 0 is raised to a hair above 0, so the edge is a step, not undefined.
  const Image expected = per_pixel(r.input, [](std::array<double, 4> c, double u, double v) {
    // Distance is 1 at the middle of each side and about 1.41 in the corners, with no aspect
    // correction. Size 0.3 on 64 x 48 is thus an ellipse with half-axes of 9.6 and 7.2 pixels.
    const double d = std::hypot((u - 0.5) * 2, (v - 0.5) * 2);
    // Outside the step the gain is one minus the amount, 1 - 0.8 = 0.2.
    const double g = d < 0.3 ? 1.0 : 0.2;
    return std::array<double, 4>{c[0] * g, c[1] * g, c[2] * g, c[3]};
  });
  // This counts channel values, not pixels. The limit below allows 39, or 13 pixels differing in
  // all three colours.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < expected.px.size(); ++i)
    if (std::abs(expected.px[i] - r.output.px[i]) * 255 > 1) ++differing;
  // Only pixels whose centre lies on the step itself may differ.
  EXPECT_LT(differing, 40u);
}

TEST_F(FxTest, ChainsEndInTheTexturesThePassOrderGives) {
  struct Case {
    std::vector<core::Effect> chain;
    std::uint32_t result;
  };
  // Each pass writes the next of three textures, wrapping after 2. Color takes one step and blur
  // two, so color then blur goes 0, 1, 2, 0, and sharpen then blur takes four steps and ends in 1.
  // With three textures the second pass of an effect does not overwrite that effect's input.
  const Case cases[] = {
      {{}, 0},
      {{effect("color")}, 1},
      {{effect("blur")}, 2},
      {{effect("color"), effect("blur")}, 0},
      {{effect("blur"), effect("vignette")}, 0},
      {{effect("sharpen"), effect("blur")}, 1},
      {{effect("color"), effect("vignette"), effect("color")}, 0},
  };
  for (const Case& c : cases) {
    const Run r = run(16, 16, c.chain);
    EXPECT_EQ(r.result, c.result) << c.chain.size() << " effects";
  }
  // Color then blur: the blur of the colour-corrected picture, shown from texture 0.
  const Run r = run(40, 270, {effect("color", {{"saturation", 0.0f}}), effect("blur")});
  // Read from the inside out: colour, horizontal blur, vertical blur, each rounded to 8 bits in
  // turn.
  const Image expected = gaussian(gaussian(color_reference(r.input, 0, 0, 0, 0, 0), 1.0, 3, false), 1.0, 3, true);
  EXPECT_LE(max_level_difference(r.output, expected), 2.0);
}

TEST_F(FxTest, UniformBlocksMatchTheHostRecords) {
  FxPipelines fx = FxPipelines::create(gpu);
  for (const auto& pass : fx.passes) {
    SCOPED_TRACE(std::string(pass.name));
    const auto block = pass.pipeline.uniform_block("FxUniforms");
    ASSERT_TRUE(block.has_value());
    // Two four-component vectors, one pair and two scalars make 48 bytes, ending where layer_scale
    // does.
    EXPECT_EQ(block->data_size, sizeof(FxUniforms));
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const auto& m : block->members) got.emplace_back(m.name, m.offset);
    const std::vector<std::pair<std::string, std::uint32_t>> want{
        {"p0", 0}, {"p1", 16}, {"texel", 32}, {"pass_index", 40}, {"layer_scale", 44}};
    // Comparing whole lists checks names, order and offsets together, and a missing or extra
    // member fails as well.
    EXPECT_EQ(got, want);
  }
  const auto composite = fx.composite_pipeline.uniform_block("RenderUniforms");
  ASSERT_TRUE(composite.has_value());
  EXPECT_EQ(composite->data_size, sizeof(RenderUniforms));
  // Fatal because back() below needs a non-empty list. The last member's offset stands for the
  // ones before it.
  ASSERT_EQ(composite->members.size(), 11u);
  EXPECT_EQ(composite->members.back().offset, offsetof(RenderUniforms, target_aspect));
}

TEST_F(FxTest, LayerTexturesFollowTheCropSize) {
  FxPipelines fx = FxPipelines::create(gpu);
  // An empty chain is accepted before any texture exists and reports texture 0, where the picture
  // would be.
  EXPECT_EQ(fx.run_passes(gpu, {}, Time::ZERO), 0u);
  fx.ensure_targets(gpu, 960, 1080);
  // Holding the handle keeps the first texture alive, so a replacement cannot land at the same
  // address and be mistaken for it.
  const auto first = fx.targets->textures[0].obj_;
  fx.ensure_targets(gpu, 960, 1080);
  EXPECT_EQ(fx.targets->textures[0].obj_, first) << "same size: kept";
  // A change in height alone is enough to replace the textures.
  fx.ensure_targets(gpu, 960, 540);
  EXPECT_NE(fx.targets->textures[0].obj_, first);
  EXPECT_EQ(fx.targets->textures[2].height(), 540u);

  // Drawn on a 1920 x 1080 output: the quad's pixel size, capped at the crop's.
  struct Case {
    float crop_min[2], crop_max[2];
    float quad[2];
    std::uint32_t w, h;
    std::uint32_t lw, lh;
  };
  // Worked rows: quad (0.25, 1.5) gives 480 x 1620, and the height is capped at the source's 720.
  // A negative quad counts by its magnitude. Quad 10 on a 20000 x 9000 source asks for 19200 x
  // 10800, which the crop cuts to 19200 x 9000 and the upper limit to 8192 x 8192. An empty quad,
  // crop or source side still gives 1.
  const Case cases[] = {
      {{0, 0}, {0.5f, 1}, {0.5f, 1}, 1920, 1080, 960, 1080},
      {{0, 0}, {1, 1}, {0.5f, 0.5f}, 1920, 1080, 960, 540},
      {{0, 0}, {1, 1}, {2, 2}, 1920, 1080, 1920, 1080},
      {{0, 0}, {1, 1}, {1, 1}, 1280, 720, 1280, 720},
      {{0, 0}, {1, 1}, {0.25f, 1.5f}, 1280, 720, 480, 720},
      {{0, 0}, {1, 1}, {-0.5f, 0.5f}, 1920, 1080, 960, 540},
      {{0, 0}, {1, 1}, {0, 0}, 1920, 1080, 1, 1},
      {{0.3f, 0.3f}, {0.3f, 0.3f}, {1, 1}, 1920, 1080, 1, 1},
      {{0, 0}, {1, 1}, {1, 1}, 20000, 9000, 1920, 1080},
      {{0, 0}, {1, 1}, {10, 10}, 20000, 9000, 8192, 8192},
      {{0, 0}, {1, 1}, {1, 1}, 3, 0, 3, 1},
  };
  for (const Case& c : cases) {
    RenderUniforms u;
    std::copy_n(c.crop_min, 2, u.crop_min);
    std::copy_n(c.crop_max, 2, u.crop_max);
    std::copy_n(c.quad, 2, u.quad_size);
    const auto size = fx_layer_size(u, c.w, c.h, 1920, 1080);
    EXPECT_EQ(size[0], c.lw) << c.quad[0] << " x " << c.w;
    EXPECT_EQ(size[1], c.lh) << c.quad[1] << " x " << c.h;
  }
}

// PSNR of the RGB channels of two RGBA images over the rectangle [x0, x1) x [y0, y1).
double rgb_psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t width,
                std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  double sum = 0;
  std::size_t n = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a[(std::size_t(y) * width + x) * 4 + c]) - b[(std::size_t(y) * width + x) * 4 + c];
        sum += d * d;
        ++n;
      }
  // Equal images have no error to divide by, so a fixed high value stands in for infinity. An
  // empty rectangle returns it too.
  if (sum == 0) return 99.0;
  // A difference of one level everywhere gives 48.1 dB. The 40 dB asked for below allows a root
  // mean square error of about 2.5 levels, and 30 dB is about 8.
  return 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

TEST_F(FxTest, ALayerDrawnAtHalfScaleLooksAsItDidAtSourceSize) {
  // A 1080p picture at scale 0.5, moved off centre, blurred with radius 8: drawn
  // through a 960 x 540 layer it must match the 1920 x 1080 layer it replaces.
  constexpr std::uint32_t w = 1920, h = 1080;
  video::DecodedFrame frame = pattern_frame(w, h);
  // Edges at several scales, so that both a wrong blur width and a missing one show.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      frame.y[y * w + x] = ((x / 96 + y / 54) % 2) ? 220 : ((x / 5 + y / 3) % 2 ? 120 : 30);
  RenderUniforms u;
  u.full_range = 1;
  u.matrix = 1;
  u.chroma_siting = 1;
  u.src_dims[0] = float(w);
  u.src_dims[1] = float(h);
  // In output pixels the quad starts at 672, 324 and measures 960 x 540, the numbers used in the
  // comparison rectangle below.
  u.quad_origin[0] = 0.35f;
  u.quad_origin[1] = 0.3f;
  u.quad_size[0] = u.quad_size[1] = 0.5f;
  u.target_aspect = float(w) / float(h);
  const core::Effect blur = effect("blur", {{"radius", 8.0f}});
  const std::vector<const core::Effect*> chain{&blur};
  EXPECT_EQ(fx_layer_size(u, w, h, w, h), (std::array<std::uint32_t, 2>{960, 540}));

  auto renderer = FrameRenderer::create(gpu, w, h);
  ASSERT_TRUE(renderer.has_value());
  const auto picture = [&](std::array<std::uint32_t, 2> size) {
    draw_effected_layer_sized(*renderer, gpu, frame, u, chain, Time::ZERO, true, size);
    return read_rgba(renderer->target);
  };
  // Sigma follows the layer's height, so the full layer blurs with 4 texels and the half one with
  // 2. Both are the same share of the picture, which is why the two results can agree.
  const auto source_size = picture({w, h});
  const auto drawn_size = picture({w / 2, h / 2});
  // Here the function picks the layer size itself. Exact equality with the explicit half-size draw
  // shows that it picked 960 x 540.
  draw_effected_layer(*renderer, gpu, frame, u, chain, Time::ZERO, true);
  EXPECT_EQ(read_rgba(renderer->target), drawn_size) << "the layer is drawn at its size on the output";
  // Inside the picture, away from its border where the two layers' edges differ by design.
  const double psnr = rgb_psnr(source_size, drawn_size, w, 672 + 16, 324 + 16, 672 + 960 - 16, 324 + 540 - 16);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_GE(psnr, 40.0);
  // An empty chain at the same layer size acts as the control: if it also scored high, the first
  // comparison would say nothing about the blur.
  const auto unblurred = [&] {
    draw_effected_layer_sized(*renderer, gpu, frame, u, {}, Time::ZERO, true, {w / 2, h / 2});
    return read_rgba(renderer->target);
  }();
  EXPECT_LT(rgb_psnr(source_size, unblurred, w, 688, 340, 1616, 848), 30.0) << "the blur shows";
}

TEST(FxEffects, ActiveRasterEffects) {
  core::Effect ranged = effect("blur");
  // The range holds a start and a duration, so this one runs from 2 up to but not including 3
  // seconds. The cases below test 2 and 2.5 as inside, 1.9 and 3 as outside.
  ranged.time_range = core::TimeRange{Time::create(2, 1), Time::create(1, 1)};
  core::Effect disabled = effect("color");
  disabled.enabled = false;
  struct Case {
    core::Effect e;
    Time t;
    bool active;
  };
  // The kind is matched with case, so "Blur" is rejected like an unknown name. Fade and eq are
  // turned away because they are not raster passes.
  const Case cases[] = {
      {effect("color"), Time::ZERO, true},   {effect("vignette"), Time::ZERO, true},
      {effect("sharpen"), Time::ZERO, true}, {disabled, Time::ZERO, false},
      {effect("fade"), Time::ZERO, false},   {effect("eq"), Time::ZERO, false},
      {effect("Blur"), Time::ZERO, false},   {effect("glow"), Time::ZERO, false},
      {ranged, Time::create(2, 1), true},    {ranged, Time::create(5, 2), true},
      {ranged, Time::create(3, 1), false},   {ranged, Time::create(19, 10), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_active_raster_effect(c.e, c.t), c.active) << c.e.kind << " at " << c.t.as_secs_f64();
  // The filter keeps the chain's order. It returns pointers to the chain's own elements, so the
  // chain has to stay alive while they are used.
  const std::vector<core::Effect> chain{effect("fade"), effect("vignette"), disabled, effect("color")};
  const auto active = active_raster_effects(chain, Time::ZERO);
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0]->kind, "vignette");
  EXPECT_EQ(active[1]->kind, "color");
}

TEST(FxEffects, PackedParametersFollowRegistryOrder) {
  // With no parameters stored, the slots hold the defaults; saturation is the third, hence the
  // single 1.
  const FxParams defaults = pack_effect_params(effect("color"), Time::ZERO);
  EXPECT_EQ(defaults.p0, (std::array<float, 4>{0, 0, 1, 0}));
  EXPECT_EQ(defaults.p1, (std::array<float, 4>{0, 0, 0, 0}));

  core::Effect mixed = effect("vignette", {{"size", 1.2f}, {"softness", NAN}, {"unknown", 5.0f}});
  // A boolean where a float belongs is not converted: amount falls back to its default 0.35. The
  // NaN softness likewise becomes 0.5, the unknown name takes no slot, and the valid size 1.2 is
  // kept.
  mixed.params.emplace("amount", core::Animatable<core::EffectValue>::constant(core::EffectValue::make_bool(true)));
  const FxParams m = pack_effect_params(mixed, Time::ZERO);
  EXPECT_EQ(m.p0, (std::array<float, 4>{0.35f, 1.2f, 0.5f, 0}));

  const FxParams sharpen = pack_effect_params(effect("sharpen", {{"radius", 4.0f}}), Time::ZERO);
  EXPECT_EQ(sharpen.p0, (std::array<float, 4>{0.6f, 4.0f, 0, 0}));
  // An unregistered kind has no slots, so its radius is dropped and the block stays zero.
  const FxParams unknown = pack_effect_params(effect("glow", {{"radius", 4.0f}}), Time::ZERO);
  EXPECT_EQ(unknown.p0, (std::array<float, 4>{0, 0, 0, 0}));

  core::Effect keyed = effect("blur");
  keyed.params.emplace("radius",
                       core::Animatable<core::EffectValue>::keyframed(
                           {{Time::ZERO, core::EffectValue::make_float(0.0f), core::Interpolation::Linear},
                            {Time::create(2, 1), core::EffectValue::make_float(20.0f), core::Interpolation::Linear}}));
  // One second is halfway between the keys at 0 and 2 seconds, so linear interpolation from 0 to
  // 20 gives 10.
  EXPECT_FLOAT_EQ(pack_effect_params(keyed, Time::create(1, 1)).p0[0], 10.0f);
}

}  // namespace
}  // namespace quarn::render
