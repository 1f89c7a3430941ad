// Frames built from one picture's planes without the GPU: which edits qualify and
// where they put the picture, the blur on a plane against a plain two-dimensional
// convolution, and the bytes laid into the black frame.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <quarn/render/compose/placed_picture.hpp>
#include <quarn/render/compose/plane_blur.hpp>
#include <quarn/video/frame_scale.hpp>

namespace quarn::render {
namespace {

using core::Time;

// The new instance is dereferenced unchecked, so the kind must be one that core knows. The radius
// replaces a value already stored under that name and holds for the whole clip.
core::Effect effect(const char* kind, float radius) {
  core::Effect e = *core::new_effect_instance(kind, "fx1");
  e.params.insert_or_assign("radius",
                            core::Animatable<core::EffectValue>::constant(core::EffectValue::make_float(radius)));
  return e;
}

// Expected placements are in pixels of this canvas. The tracks stay empty because the test hands
// its layers to placed_base directly.
core::Sequence sequence_1080p() {
  core::RenderTarget target;
  target.resolution = {1920, 1080};
  target.fps = {30, 1};
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  seq.tracks.clear();
  return seq;
}

// Sets sizes and flags but no plane bytes, which is enough to decide a placement; tests that build
// output fill y, u and v themselves. Strides equal widths, so rows have no padding. Halving rounds
// down: a width of 1919 gives 959 chroma columns.
video::SharedFrame frame_of(std::uint32_t w, std::uint32_t h, std::uint8_t matrix = video::matrix_bt709,
                            bool full_range = false) {
  auto f = std::make_shared<video::DecodedFrame>();
  f->width = w;
  f->height = h;
  f->y_stride = w;
  f->chroma_width = f->chroma_stride = w / 2;
  f->chroma_height = h / 2;
  f->matrix = matrix;
  f->full_range = full_range;
  return f;
}

// One row of the table below, filled by position, so the order of the fields matters. An empty
// expected value means that the edit must be turned down.
struct Edit {
  const char* name;
  core::Transform transform;
  std::vector<core::Effect> effects;
  core::Rect crop{0, 0, 1, 1};
  video::SharedFrame picture = frame_of(1920, 1080);
  bool title_above = false, media_above = false;
  std::optional<PicturePlacement> expected;
};

// The position moves the centre by fractions of the frame. With scale 0.5 and x = 0.1 on 1920, the
// centre is at 960 + 192 = 1152 and the left edge at 1152 - 480 = 672; with y = 0.05 on 1080, the
// top is at 540 + 54 - 270 = 324.
core::Transform placed(float scale, float x, float y) {
  core::Transform t;
  t.scale = {scale, scale};
  t.position = {x, y};
  return t;
}

// At twice the size the effect layer is 1080 high, so radius 8 gives sigma 8 x 1080 / 1080 / 2 =
// 4, and the stretch doubles it to 8. Radius 0.2 at half size gives only 0.05, and the placement
// is expected to carry no blur. The odd pixel would put the left edge at 673, which has no whole
// place in chroma of half the width.
TEST(PlacedPicture, OnlyAnUnrotatedOpaquePictureOnEvenPixelsWithABlurAtMostQualifies) {
  // The faded copy is taken before the rotation is set, so each of the two differs in a single
  // property from an edit that qualifies.
  core::Transform rotated = placed(0.5f, 0.1f, 0.05f), faded = rotated;
  rotated.rotation = 10.0f;
  faded.opacity = 0.5f;
  // Radius 8 at half size: the effect layer is 960 x 540, its sigma 8 x 540 / 1080 / 2.
  const std::vector<Edit> edits{
      {"half size, moved, blurred",
       placed(0.5f, 0.1f, 0.05f),
       {effect("blur", 8)},
       {},
       frame_of(1920, 1080),
       false,
       false,
       PicturePlacement{672, 324, 960, 540, 2.0f, 2.0f}},
      {"full size, unblurred", {}, {}, {}, frame_of(1920, 1080), false, false, PicturePlacement{0, 0, 1920, 1080}},
      // The layer stops at the source's size, so the blur is stretched with it.
      {"twice the size, reaching past the frame",
       placed(2.0f, 0.0f, 0.0f),
       {effect("blur", 8)},
       {},
       frame_of(1920, 1080),
       false,
       false,
       PicturePlacement{-960, -540, 3840, 2160, 8.0f, 8.0f}},
      {"a smaller source, fitted", {}, {}, {}, frame_of(1280, 720), false, false, PicturePlacement{0, 0, 1920, 1080}},
      {"a 4:3 source, pillarboxed",
       {},
       {},
       {},
       frame_of(1440, 1080),
       false,
       false,
       PicturePlacement{240, 0, 1440, 1080}},
      {"a title above",
       placed(0.5f, 0.1f, 0.05f),
       {},
       {},
       frame_of(1920, 1080),
       true,
       false,
       PicturePlacement{672, 324, 960, 540}},
      {"a blur too small to see",
       placed(0.5f, 0.1f, 0.05f),
       {effect("blur", 0.2f)},
       {},
       frame_of(1920, 1080),
       false,
       false,
       PicturePlacement{672, 324, 960, 540}},
      {"an odd pixel",
       placed(0.5f, 0.1f + 1.0f / 1920, 0.05f),
       {},
       {},
       frame_of(1920, 1080),
       false,
       false,
       std::nullopt},
      {"a fraction of a pixel",
       placed(0.5f, 0.1f + 0.3f / 1920, 0.05f),
       {},
       {},
       frame_of(1920, 1080),
       false,
       false,
       std::nullopt},
      {"rotated", rotated, {}, {}, frame_of(1920, 1080), false, false, std::nullopt},
      {"half opacity", faded, {}, {}, frame_of(1920, 1080), false, false, std::nullopt},
      {"cropped",
       placed(0.5f, 0.1f, 0.05f),
       {},
       {0.25f, 0.0f, 0.5f, 1.0f},
       frame_of(1920, 1080),
       false,
       false,
       std::nullopt},
      {"sharpened",
       placed(0.5f, 0.1f, 0.05f),
       {effect("sharpen", 1)},
       {},
       frame_of(1920, 1080),
       false,
       false,
       std::nullopt},
      {"blurred twice",
       placed(0.5f, 0.1f, 0.05f),
       {effect("blur", 8), effect("blur", 4)},
       {},
       frame_of(1920, 1080),
       false,
       false,
       std::nullopt},
      {"full range",
       placed(0.5f, 0.1f, 0.05f),
       {},
       {},
       frame_of(1920, 1080, video::matrix_bt709, true),
       false,
       false,
       std::nullopt},
      {"another matrix",
       placed(0.5f, 0.1f, 0.05f),
       {},
       {},
       frame_of(1920, 1080, video::matrix_bt601),
       false,
       false,
       std::nullopt},
      {"an odd-sized source", placed(0.5f, 0.1f, 0.05f), {}, {}, frame_of(1919, 1080), false, false, std::nullopt},
      {"a picture above", placed(0.5f, 0.1f, 0.05f), {}, {}, frame_of(1920, 1080), false, true, std::nullopt},
  };
  const core::Sequence seq = sequence_1080p();
  for (const Edit& e : edits) {
    core::Clip clip = core::Clip::create("c", "m1", Time::ZERO, Time::create(1, 1), Time::ZERO);
    clip.transform = core::Animatable<core::Transform>::constant(e.transform);
    clip.crop = core::Animatable<core::Rect>::constant(e.crop);
    for (const core::Effect& fx : e.effects) clip.effects.push_back(fx);
    const core::Clip title =
        core::Clip::generated("t", core::TitleContent{core::Title{"T"}, Time::create(1, 1)}, Time::ZERO);
    const core::Clip other = core::Clip::create("o", "m1", Time::ZERO, Time::create(1, 1), Time::ZERO);
    // Layers hold pointers to the clips, so the clips must outlive the call below. The order runs
    // from the bottom up: what is pushed after the picture lies above it.
    std::vector<VisibleLayer> layers{{&clip, 1, Time::ZERO, Time::ZERO, 0}};
    // Pictures go with media layers only, so a title above adds a layer but no picture.
    std::vector<PreparedPicture> pictures{{{}, Time::ZERO, e.picture}};
    if (e.title_above) layers.push_back({&title, 0, Time::ZERO, Time::ZERO, 1});
    if (e.media_above) {
      layers.push_back({&other, 0, Time::ZERO, Time::ZERO, 1});
      pictures.push_back({{}, Time::ZERO, e.picture});
    }
    // The last argument is the matrix the output is to have, which is why the picture with the
    // other matrix is turned down.
    const auto got = placed_base(seq, layers, pictures, video::matrix_bt709);
    // Stops at the first edit that is wrongly taken or refused, so past the next line both
    // optionals hold a value. The name tells which row failed.
    ASSERT_EQ(got.has_value(), e.expected.has_value()) << e.name;
    if (!got) continue;
    EXPECT_EQ(got->x, e.expected->x) << e.name;
    EXPECT_EQ(got->y, e.expected->y) << e.name;
    EXPECT_EQ(got->width, e.expected->width) << e.name;
    EXPECT_EQ(got->height, e.expected->height) << e.name;
    // Positions and sizes are whole pixels and must match exactly, while the sigmas come from
    // float arithmetic.
    EXPECT_NEAR(got->sigma_x, e.expected->sigma_x, 1e-4) << e.name;
    EXPECT_NEAR(got->sigma_y, e.expected->sigma_y, 1e-4) << e.name;
  }
}

// The blur as a plain double sum over the clamped neighbourhood, truncated where the
// plane's kernel is.
std::vector<std::uint8_t> blurred_directly(const std::vector<std::uint8_t>& in, int w, int h, double sx, double sy) {
  // The weights reach ceil(3 * s) samples to each side: sigma 2 gives a reach of 6 and 13 weights.
  // Dividing by their sum makes up for the cut tails, so a flat area keeps its value. Below 0.1
  // the single weight 1 passes the samples through.
  const auto kernel = [](double s) {
    std::vector<double> k;
    if (s < 0.1) return std::vector<double>{1.0};
    const int r = int(std::ceil(3.0 * s));
    for (int i = -r; i <= r; ++i) k.push_back(std::exp(-double(i) * i / (2 * s * s)));
    double sum = 0;
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
    return k;
  };
  // Kernel lengths are odd, so half the length, rounded down, is the reach: 13 weights give 6 and
  // the single weight gives 0.
  const std::vector<double> kx = kernel(sx), ky = kernel(sy);
  const int rx = int(kx.size() / 2), ry = int(ky.size() / 2);
  std::vector<std::uint8_t> out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Clamping the indices repeats the edge samples, so no neighbour is left out and the weights
      // still add up to 1. On the 3 x 3 plane with sigma 8 the reach is 24, and each pixel sums 49
      // x 49 samples, most of them repeated edges.
      double sum = 0;
      for (int j = -ry; j <= ry; ++j)
        for (int i = -rx; i <= rx; ++i)
          sum +=
              kx[std::size_t(i + rx)] * ky[std::size_t(j + ry)] *
              in[std::size_t(std::clamp(y + j, 0, h - 1)) * std::size_t(w) + std::size_t(std::clamp(x + i, 0, w - 1))];
      // Rounds to the nearest value; cutting off the fraction would turn a flat 77 that sums to
      // 76.9999 into 76.
      out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(std::lround(std::clamp(sum, 0.0, 255.0)));
    }
  return out;
}

TEST(PlaneBlur, MatchesTheTwoDimensionalConvolutionWithEdgesRepeated) {
  struct Case {
    int w, h;
    float sx, sy;
  };
  // Planes shorter than the kernel, one-sided blurs, and the sizes the export uses.
  const Case cases[] = {{37, 23, 2.0f, 2.0f}, {16, 5, 1.0f, 4.0f}, {9, 40, 3.0f, 0.0f},
                        {40, 9, 0.0f, 1.5f},  {3, 3, 8.0f, 8.0f},  {96, 54, 0.7f, 0.7f}};
  // A fixed seed gives the same planes on every run, and taking the remainder instead of using a
  // standard distribution keeps them the same across standard libraries.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    std::vector<std::uint8_t> plane(std::size_t(c.w) * std::size_t(c.h));
    for (auto& v : plane) v = std::uint8_t(rng() % 256);
    // The expected plane has to be computed first, because blur_plane overwrites its input.
    const std::vector<std::uint8_t> expected = blurred_directly(plane, c.w, c.h, c.sx, c.sy);
    blur_plane(plane, std::uint32_t(c.w), std::uint32_t(c.h), c.sx, c.sy);
    int worst = 0;
    for (std::size_t i = 0; i < plane.size(); ++i) worst = std::max(worst, std::abs(int(plane[i]) - int(expected[i])));
    // Float sums against double ones: at most one code value where a sum lies on a half.
    EXPECT_LE(worst, 1) << c.w << " x " << c.h << " sigma " << c.sx << ", " << c.sy;
  }
}

TEST(PlaneBlur, LeavesAFlatPlaneAndAnUnblurredOneAsTheyAre) {
  // With normalised weights and repeated edges the average of equal samples is that sample, so
  // neither the middle nor the border may drift.
  std::vector<std::uint8_t> flat(64 * 32, 77);
  blur_plane(flat, 64, 32, 5.0f, 5.0f);
  EXPECT_EQ(flat, std::vector<std::uint8_t>(64 * 32, 77));
  std::vector<std::uint8_t> ramp(64 * 32);
  // The values wrap at 256, with jumps such as 252 to 3 between samples 36 and 37. A symmetric
  // blur would leave the straight parts of a ramp alone but not these jumps.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::uint8_t(i * 7);
  const auto before = ramp;
  // Sigma 0.05 lies below the 0.1 limit and 0 means no blur, so both directions have to pass the
  // plane through byte for byte.
  blur_plane(ramp, 64, 32, 0.05f, 0.0f);
  EXPECT_EQ(ramp, before);
}

TEST(PlacedPicture, AShrunkPictureIsBlurredAsIfBeforeItsShrink) {
  // A 64 x 32 picture, grey but for one-pixel lines (a luma column, a V column and a
  // U row), shrunk to 32 x 16 with a blur of sigma 2 there: 4 on the picture, 2 on
  // its chroma. Blurring the halved chroma smears the shrink's averaging of the thin
  // lines, several code values off; luma is blurred at drawn size, as the GPU does.
  video::DecodedFrame f = *frame_of(64, 32);
  f.y.assign(64 * 32, 120);
  f.u.assign(32 * 16, 128);
  f.v.assign(32 * 16, 128);
  // The lines sit at odd positions (33, 17 and 9), so when the picture is halved each one shares
  // its pair of samples with a plain neighbour.
  for (std::size_t r = 0; r < 32; ++r) f.y[r * 64 + 33] = 230;
  for (std::size_t r = 0; r < 16; ++r) f.v[r * 32 + 17] = 240;
  for (std::size_t c = 0; c < 32; ++c) f.u[9 * 32 + c] = 20;
  PicturePlacement placement{0, 0, 32, 16};
  // Sigma counts luma pixels of the drawn picture. The source's chroma is 32 x 16, the same size
  // as the drawn luma, so the same 2 applies to it without scaling.
  placement.sigma_x = placement.sigma_y = 2.0f;
  const std::vector<std::uint8_t> out = nv12_placed(f, placement, 32, 16);
  // 512 bytes of luma are followed by 256 of chroma at half size in both directions, U and V
  // interleaved.
  ASSERT_EQ(out.size(), 32u * 16 * 3 / 2);

  // The reference takes its steps in the order the output must match: chroma is blurred at source
  // size, then everything is shrunk, then luma is blurred. Swapping blur and shrink for either
  // would give other values around the thin lines.
  video::DecodedFrame chroma_first = f;
  const auto bytes = [](const video::Plane& p) { return std::vector<std::uint8_t>(p.begin(), p.end()); };
  chroma_first.u = blurred_directly(bytes(f.u), 32, 16, 2.0, 2.0);
  chroma_first.v = blurred_directly(bytes(f.v), 32, 16, 2.0, 2.0);
  const auto expected = video::scaled_frame(chroma_first, 32, 16);
  ASSERT_TRUE(expected);
  const std::vector<std::uint8_t> luma = blurred_directly(bytes(expected->y), 32, 16, 2.0, 2.0);
  int worst_luma = 0, worst_chroma = 0;
  for (std::size_t i = 0; i < luma.size(); ++i) worst_luma = std::max(worst_luma, std::abs(int(out[i]) - int(luma[i])));
  // The 16 x 8 chroma pairs start at byte 512, U on the even bytes and V on the odd ones.
  for (std::size_t i = 0; i < 16 * 8; ++i) {
    worst_chroma = std::max(worst_chroma, std::abs(int(out[32 * 16 + 2 * i]) - int(expected->u[i])));
    worst_chroma = std::max(worst_chroma, std::abs(int(out[32 * 16 + 2 * i + 1]) - int(expected->v[i])));
  }
  EXPECT_LE(worst_luma, 1);
  EXPECT_LE(worst_chroma, 1);
}

TEST(PlacedPicture, LaysThePictureIntoBlackAndCutsWhatFallsOutside) {
  // A 4 x 4 picture with luma 100 + i and chroma (60 + i, 200 - i), placed half out
  // of an 8 x 4 frame at (6, -2).
  video::DecodedFrame f = *frame_of(4, 4);
  std::vector<std::uint8_t> y(16), u(4), v(4);
  for (std::size_t i = 0; i < 16; ++i) y[i] = std::uint8_t(100 + i);
  for (std::size_t i = 0; i < 4; ++i) {
    u[i] = std::uint8_t(60 + i);
    v[i] = std::uint8_t(200 - i);
  }
  f.y = std::move(y);
  f.u = std::move(u);
  f.v = std::move(v);
  // Both offsets are even, so they halve to the whole chroma offset (3, -1) and no chroma sample
  // is split.
  const std::vector<std::uint8_t> out = nv12_placed(f, PicturePlacement{6, -2, 4, 4}, 8, 4);
  ASSERT_EQ(out.size(), 48u);
  // Black in limited range is luma 16 with neutral chroma 128. All 48 bytes start as 128, then the
  // first 32, the 8 x 4 luma plane, are set to 16.
  std::vector<std::uint8_t> expected(48, 128);
  std::fill_n(expected.begin(), 32, std::uint8_t{16});
  // Picture rows 2 and 3, columns 0 and 1, land in frame rows 0 and 1, columns 6, 7.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) expected[std::size_t(r * 8 + 6 + c)] = std::uint8_t(100 + (r + 2) * 4 + c);
  // Its chroma row 1, column 0, lands in chroma row 0 at pair 3.
  expected[32 + 6] = 62;
  expected[32 + 7] = 198;
  // Comparing the whole buffer also catches stray writes: picture columns 2 and 3 would fall on
  // frame columns 8 and 9, which in memory are the start of the next row.
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace quarn::render
