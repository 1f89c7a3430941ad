// The YUV pipeline against the conversion formulas computed on the CPU, the plane
// cache's order and reuse, and the renderer's construction rules.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include <fmt/core.h>

#include "render_fixture.hpp"
#include <quarn/render/frame_renderer.hpp>

namespace quarn::render {
namespace {

using testing::RenderTest;

// A smooth synthetic 4:2:0 picture: gradients of a few levels per texel, so that
// bilinear sampling on the GPU and on the CPU agree far inside one level.
video::DecodedFrame make_frame(std::uint32_t w, std::uint32_t h, bool full_range, std::uint8_t matrix) {
  // Strides equal the plane widths, so rows are packed without padding and a texel is found at row
  // * width + column. sample() and the loops below rely on that.
  video::DecodedFrame f;
  f.width = w;
  f.height = h;
  f.y_stride = w;
  f.chroma_width = video::chroma_extent(w);
  f.chroma_stride = f.chroma_width;
  f.chroma_height = video::chroma_extent(h);
  f.full_range = full_range;
  f.matrix = matrix;
  f.id = video::next_frame_id();
  // The gradients are integer sums that stay inside a byte: luma runs from 20 to below 220, first
  // chroma from 60 to below 220, and second chroma falls from 200 but stays above 40, so the
  // unsigned subtraction cannot wrap.
  f.y.resize(std::size_t{w} * h);
  f.u.resize(std::size_t{f.chroma_width} * f.chroma_height);
  f.v.resize(f.u.size());
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) f.y[y * w + x] = static_cast<std::uint8_t>(20 + 150 * x / w + 50 * y / h);
  for (std::uint32_t y = 0; y < f.chroma_height; ++y) {
    for (std::uint32_t x = 0; x < f.chroma_width; ++x) {
      f.u[y * f.chroma_width + x] = static_cast<std::uint8_t>(60 + 120 * x / f.chroma_width + 40 * y / f.chroma_height);
      f.v[y * f.chroma_width + x] =
          static_cast<std::uint8_t>(200 - 100 * x / f.chroma_width - 60 * y / f.chroma_height);
    }
  }
  return f;
}

// Builds on make_frame for sizes and a fresh id, then overwrites the planes. Two calls with equal
// arguments therefore give two pictures with different ids, which the plane cache tests use to
// force misses. Range is limited and matrix 0 unless the caller changes the fields afterwards.
video::DecodedFrame flat_frame(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
  video::DecodedFrame f = make_frame(w, h, false, 0);
  std::fill(f.y.begin(), f.y.end(), y);
  std::fill(f.u.begin(), f.u.end(), cb);
  std::fill(f.v.begin(), f.v.end(), cr);
  return f;
}

// Bilinear sampling with clamp-to-edge at normalised coordinates, as the hardware does.
double sample(const video::Plane& plane, std::uint32_t pw, std::uint32_t ph, double u, double v) {
  // Texel i has its centre at (i + 0.5) / width, so subtracting 0.5 puts centres on whole numbers.
  // With 48 texels, u = 0.5 / 48 gives x = 0 and a fraction of 0, which returns texel 0 unmixed.
  const double x = u * pw - 0.5, y = v * ph - 0.5;
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double fx = x - x0, fy = y - y0;
  // Clamping comes before the cast because a neighbour can lie at -1 or at the plane's width, and
  // converting a negative double to unsigned is undefined. At u = 0, x is -0.5, so both neighbours
  // clamp to texel 0.
  const auto at = [&](double xi, double yi) {
    const auto cx = static_cast<std::uint32_t>(std::clamp(xi, 0.0, double(pw - 1)));
    const auto cy = static_cast<std::uint32_t>(std::clamp(yi, 0.0, double(ph - 1)));
    return plane[cy * pw + cx] / 255.0;
  };
  const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
  const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

// Rotation is done with x stretched by the aspect, so that both axes have the same unit, and x is
// squeezed back afterwards. At 90 degrees on 64 x 36, an offset of (0.1, 0) becomes (0, -0.178):
// 6.4 pixels in both cases. Without the stretch the quad would shear.
std::array<double, 2> rotate_about(std::array<double, 2> p, std::array<double, 2> c, double degrees, double aspect) {
  if (degrees == 0.0) return p;
  const double a = degrees * std::numbers::pi / 180.0, s = std::sin(a), co = std::cos(a);
  const double dx = (p[0] - c[0]) * aspect, dy = p[1] - c[1];
  return {c[0] + (dx * co + dy * s) / aspect, c[1] + (-dx * s + dy * co)};
}

// The premultiplied colour the quad gives the pixel centre (tx, ty), none outside the
// quad, or "unsure" for centres within a hair of its edge.
struct Expected {
  // Three outcomes share this record: unsure means the pixel is not compared, a colour means the
  // quad covers it, and neither means the target must keep what it held.
  bool unsure = false;
  std::optional<std::array<double, 4>> rgba;
};

Expected expected_pixel(const video::DecodedFrame& f, const RenderUniforms& u, std::uint32_t tx, std::uint32_t ty,
                        std::uint32_t tw, std::uint32_t th) {
  // Works backwards from the target: the pixel centre is turned by the negated rotation about the
  // quad's centre, then expressed as a 0..1 position in the unrotated quad. That position picks
  // the point in the crop to sample.
  const std::array<double, 2> p{(tx + 0.5) / tw, (ty + 0.5) / th};
  const std::array<double, 2> centre{u.quad_origin[0] + u.quad_size[0] * 0.5, u.quad_origin[1] + u.quad_size[1] * 0.5};
  const auto q = rotate_about(p, centre, -u.rotation, u.target_aspect);
  const double cx = (q[0] - u.quad_origin[0]) / u.quad_size[0], cy = (q[1] - u.quad_origin[1]) / u.quad_size[1];
  // The margin is a fraction of the quad's own size. For a quad filling a 48-pixel target the
  // first centre sits at 0.5 / 48 = 0.0104, well past 0.001, so no pixel is skipped there; rotated
  // edges are where it matters.
  constexpr double m = 1e-3;
  const bool inside = cx > m && cx < 1 - m && cy > m && cy < 1 - m;
  const bool outside = cx < -m || cx > 1 + m || cy < -m || cy > 1 + m;
  // A centre that is neither clearly inside nor clearly outside is in the margin band, so the
  // negated flag marks it unsure.
  if (!inside) return {!outside, std::nullopt};
  const double uvx = u.crop_min[0] + (u.crop_max[0] - u.crop_min[0]) * cx;
  const double uvy = u.crop_min[1] + (u.crop_max[1] - u.crop_min[1]) * cy;
  double y = sample(f.y, f.width, f.height, uvx, uvy);
  // A siting below 0.5 puts chroma samples on the left luma column, so the lookup moves right by
  // half a luma texel. At width 48, luma texel 0 then reads chroma at 24 / 48 - 0.5 = 0, exactly
  // the first chroma texel; unshifted it would read -0.25. Only x moves. The width test avoids
  // dividing by zero.
  const double cux = u.chroma_siting < 0.5 && u.src_dims[0] > 0 ? uvx + 0.5 / u.src_dims[0] : uvx;
  double cb = sample(f.u, f.chroma_width, f.chroma_height, cux, uvy);
  double cr = sample(f.v, f.chroma_width, f.chroma_height, cux, uvy);
  // Full range centres chroma on 0.5, which is 127.5 in bytes. A neutral byte of 128 thus leaves a
  // residue of half a level before the matrix is applied.
  if (u.full_range > 0.5) {
    cb -= 0.5;
    cr -= 0.5;
  } else {
    // Limited range maps luma 16..235 onto 0..1 and centres chroma on byte 128 with a span of 224.
    // Results may leave 0..1 here; they are clamped only after the matrix.
    y = (y - 16.0 / 255) * (255.0 / 219);
    cb = (cb - 128.0 / 255) * (255.0 / 224);
    cr = (cr - 128.0 / 255) * (255.0 / 224);
  }
  double r, g, b;
  // The matrix number travels as a float, so it is compared against midpoints instead of for
  // equality: 2 takes the first branch, 1 the second and 0 the last.
  if (u.matrix > 1.5) {
    r = y + 1.4746 * cr, g = y - 0.16455 * cb - 0.57135 * cr, b = y + 1.8814 * cb;
  } else if (u.matrix > 0.5) {
    r = y + 1.5748 * cr, g = y - 0.1873 * cb - 0.4681 * cr, b = y + 1.8556 * cb;
  } else {
    r = y + 1.402 * cr, g = y - 0.344136 * cb - 0.714136 * cr, b = y + 1.772 * cb;
  }
  // Channels are clamped before being multiplied by the clamped opacity, which keeps the result
  // premultiplied. An opacity of -1 yields four zeros, still a covered pixel, and blending it
  // leaves the background unchanged.
  const double a = std::clamp<double>(u.opacity, 0, 1);
  return {false, std::array<double, 4>{std::clamp(r, 0.0, 1.0) * a, std::clamp(g, 0.0, 1.0) * a,
                                       std::clamp(b, 0.0, 1.0) * a, a}};
}

// Fills what follows from the picture and the target size. Crop, quad, opacity, rotation and
// siting keep the defaults of RenderUniforms, so callers override them afterwards. The target
// height must not be zero.
RenderUniforms uniforms_for(const video::DecodedFrame& f, std::uint32_t tw, std::uint32_t th) {
  RenderUniforms u;
  u.full_range = f.full_range ? 1.0f : 0.0f;
  u.matrix = static_cast<float>(f.matrix);
  u.src_dims[0] = static_cast<float>(f.width);
  u.src_dims[1] = static_cast<float>(f.height);
  u.target_aspect = static_cast<float>(tw) / static_cast<float>(th);
  return u;
}

// Compares a read-back target with the reference drawn over `below` (RGBA bytes).
void expect_matches(const std::vector<std::uint8_t>& px, const std::vector<std::uint8_t>& below,
                    const video::DecodedFrame& f, const RenderUniforms& u, std::uint32_t tw, std::uint32_t th,
                    int* covered) {
  int bad = 0;
  for (std::uint32_t ty = 0; ty < th; ++ty) {
    for (std::uint32_t tx = 0; tx < tw; ++tx) {
      const Expected e = expected_pixel(f, u, tx, ty, tw, th);
      if (e.unsure) continue;
      const std::size_t i = (std::size_t{ty} * tw + tx) * 4;
      for (int c = 0; c < 4; ++c) {
        const double dst = below[i + c] / 255.0;
        // Premultiplied source-over: the source is added whole and the background is scaled by one
        // minus the source alpha. At opacity 0.5 over an opaque target, alpha becomes 0.5 + 0.5 =
        // 1. Outside the quad the wanted value is the background itself, so stray writes are
        // caught too.
        const double want = e.rgba ? (*e.rgba)[c] + dst * (1 - (*e.rgba)[3]) : dst;
        // The counter is raised only when the tolerance is exceeded, so it totals the failing
        // channels while printing the first five.
        if (std::abs(px[i + c] - want * 255) > 1.0 && ++bad <= 5) {
          ADD_FAILURE() << "pixel " << tx << "," << ty << " channel " << c << ": got " << int(px[i + c]) << ", want "
                        << want * 255;
        }
      }
      // Counting is optional. Callers that pass a counter can prove that the quad really reached
      // the target.
      if (e.rgba && covered) ++*covered;
    }
  }
  EXPECT_EQ(bad, 0);
}

// Crop and quad are fractions, of the picture and of the target respectively, and rotation is in
// degrees.
struct DrawCase {
  const char* name;
  std::uint32_t frame_w, frame_h;
  bool full_range;
  std::uint8_t matrix;
  float chroma_siting;
  std::array<float, 4> crop;  // min x, min y, max x, max y
  float opacity;
  float rotation;
  std::array<float, 4> quad;  // origin x, y, size x, y
  std::uint32_t target_w, target_h;
};

// The rotated rows use a 64 x 36 target, so a missing aspect correction shows up. In the 90 degree
// row the quad is 25.6 x 18 pixels and turns into 18 x 25.6, which still fits the height of 36.
const DrawCase kDrawCases[] = {
    {"limited BT.601", 48, 32, false, 0, 0, {0, 0, 1, 1}, 1, 0, {0, 0, 1, 1}, 48, 32},
    {"limited BT.709", 48, 32, false, 1, 0, {0, 0, 1, 1}, 1, 0, {0, 0, 1, 1}, 48, 32},
    {"full BT.601 centred chroma", 48, 32, true, 0, 1, {0, 0, 1, 1}, 1, 0, {0, 0, 1, 1}, 48, 32},
    {"full BT.709", 48, 32, true, 1, 0, {0, 0, 1, 1}, 1, 0, {0, 0, 1, 1}, 48, 32},
    {"limited BT.2020", 48, 32, false, 2, 0, {0, 0, 1, 1}, 1, 0, {0, 0, 1, 1}, 48, 32},
    {"odd size", 47, 31, false, 1, 0, {0, 0, 1, 1}, 1, 0, {0, 0, 1, 1}, 47, 31},
    {"cropped to the middle half", 48, 32, false, 1, 0, {0.25f, 0, 0.75f, 1}, 1, 0, {0, 0, 1, 1}, 48, 32},
    {"cropped corner, placed", 48, 32, true, 0, 0, {0.1f, 0.2f, 0.6f, 0.9f}, 1, 0, {0.2f, 0.1f, 0.5f, 0.7f}, 48, 32},
    {"rotated 90 on 16:9", 48, 32, false, 1, 0, {0, 0, 1, 1}, 1, 90, {0.3f, 0.25f, 0.4f, 0.5f}, 64, 36},
    {"rotated 30, cropped", 48, 32, true, 1, 0, {0.1f, 0, 0.9f, 0.8f}, 1, 30, {0.25f, 0.2f, 0.5f, 0.5f}, 64, 36},
    {"opacity 0.5", 48, 32, false, 0, 0, {0, 0, 1, 1}, 0.5f, 0, {0, 0, 1, 1}, 48, 32},
    {"opacity above 1 is clamped", 48, 32, false, 1, 0, {0, 0, 1, 1}, 1.7f, 0, {0, 0, 1, 1}, 48, 32},
    {"negative opacity draws nothing", 48, 32, false, 1, 0, {0, 0, 1, 1}, -1, 0, {0, 0, 1, 1}, 48, 32},
};

TEST_F(RenderTest, DrawMatchesTheConversionFormulas) {
  for (const DrawCase& c : kDrawCases) {
    SCOPED_TRACE(c.name);
    auto renderer = FrameRenderer::create(gpu, c.target_w, c.target_h);
    ASSERT_TRUE(renderer.has_value());
    // The picture is made before the uniforms because they take its range, matrix and size. The
    // case's own values are then laid over them.
    const video::DecodedFrame frame = make_frame(c.frame_w, c.frame_h, c.full_range, c.matrix);
    RenderUniforms u = uniforms_for(frame, c.target_w, c.target_h);
    u.chroma_siting = c.chroma_siting;
    u.crop_min[0] = c.crop[0], u.crop_min[1] = c.crop[1], u.crop_max[0] = c.crop[2], u.crop_max[1] = c.crop[3];
    u.opacity = c.opacity;
    u.rotation = c.rotation;
    u.quad_origin[0] = c.quad[0], u.quad_origin[1] = c.quad[1], u.quad_size[0] = c.quad[2], u.quad_size[1] = c.quad[3];
    renderer->draw_frame(gpu, frame, u, true);
    const auto px = read_rgba(renderer->target);
    std::vector<std::uint8_t> black(px.size(), 0);
    // The draw above clears first, so the reference background is opaque black: each fourth byte
    // is alpha and must be 255, or the alpha comparison would fail outside the quad.
    for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
    int covered = 0;
    expect_matches(px, black, frame, u, c.target_w, c.target_h, &covered);
    // Without this, a quad that missed the target would pass by matching the background alone.
    EXPECT_GT(covered, 0);
  }
}

TEST_F(RenderTest, LayerBlendsOverWhatTheTargetHolds) {
  auto renderer = FrameRenderer::create(gpu, 48, 32);
  ASSERT_TRUE(renderer.has_value());
  const video::DecodedFrame base = make_frame(48, 32, false, 1);
  renderer->draw_frame(gpu, base, uniforms_for(base, 48, 32), true);
  // The background has to be read before the second draw changes the target, since it is the
  // reference that the blend is computed from.
  const auto below = read_rgba(renderer->target);

  video::DecodedFrame top = make_frame(48, 32, true, 0);
  // Reversing the bytes turns the luma by half a turn while chroma stays. The top picture then
  // clearly differs from the base, yet remains a smooth gradient that sample() can reproduce
  // within the tolerance.
  std::reverse(top.y.begin(), top.y.end());
  RenderUniforms u = uniforms_for(top, 48, 32);
  u.opacity = 0.5f;
  u.rotation = 45;
  u.quad_origin[0] = 0.25f, u.quad_origin[1] = 0.25f, u.quad_size[0] = 0.5f, u.quad_size[1] = 0.5f;
  // Passing false keeps the target's content, so the layer blends over the base. The 45 degree
  // turn leaves corners uncovered, where the base must survive unchanged.
  renderer->draw_frame(gpu, top, u, false);
  expect_matches(read_rgba(renderer->target), below, top, u, 48, 32, nullptr);

  // clear() and a clearing draw start from opaque black.
  renderer->clear(gpu);
  const auto cleared = read_rgba(renderer->target);
  for (std::size_t i = 0; i < cleared.size(); ++i) ASSERT_EQ(cleared[i], i % 4 == 3 ? 255 : 0) << i;
}

TEST_F(RenderTest, RangeEndpointsGiveBlackAndWhite) {
  struct Case {
    std::uint8_t y, cb, cr;
    bool full;
    std::uint8_t want;
  };
  for (const Case& c : {Case{16, 128, 128, false, 0}, Case{235, 128, 128, false, 255}, Case{0, 128, 128, true, 0},
                        Case{255, 128, 128, true, 255}}) {
    auto renderer = FrameRenderer::create(gpu, 4, 4);
    ASSERT_TRUE(renderer.has_value());
    video::DecodedFrame f = flat_frame(4, 4, c.y, c.cb, c.cr);
    // The range must be set before uniforms_for reads it in the draw call; flat_frame made the
    // picture limited.
    f.full_range = c.full;
    renderer->draw_frame(gpu, f, uniforms_for(f, 4, 4), true);
    const auto px = read_rgba(renderer->target);
    // One level of slack is needed in full range: chroma 128 is half a level above centre, so
    // black gets up to 1.772 * 0.5 = 0.89 levels of blue.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[ch], c.want, 1) << int(c.y) << " full " << c.full;
  }
}

TEST_F(RenderTest, DrawIntoAnotherViewClearsIt) {
  auto renderer = FrameRenderer::create(gpu, 8, 8);
  ASSERT_TRUE(renderer.has_value());
  gpu::Texture layer = gpu.device.create_texture(
      {"layer",
       {8, 8, 1},
       1,
       1,
       gpu::TextureFormat::Rgba8Unorm,
       gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc});
  const video::DecodedFrame f = flat_frame(8, 8, 235, 128, 128);
  RenderUniforms u = uniforms_for(f, 8, 8);
  // Half of 8 pixels covers columns 0 to 3. Column 7 has its centre at 0.94 and so shows the clear
  // colour, read below from bytes 28 to 31.
  u.quad_size[0] = 0.5f;  // left half only; the right half must be the clear colour
  renderer->draw_frame_into(gpu, f, u, layer.create_view());
  const auto px = read_rgba(layer);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ((std::array<int, 4>{px[7 * 4], px[7 * 4 + 1], px[7 * 4 + 2], px[7 * 4 + 3]}),
            (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(RenderTest, ZeroSizeIsRefusedBeforeAnythingIsMade) {
  for (auto [w, h] : {std::pair{0u, 5u}, {7u, 0u}}) {
    const auto r = FrameRenderer::create(gpu, w, h);
    // The result must be known to hold an error before error() is read, hence the fatal assertion.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, RenderError::Kind::InvalidDimensions);
    EXPECT_EQ(r.error().message(), fmt::format("Render dimension error: Width ({}) and height ({}) must be > 0", w, h));
  }
}

TEST_F(RenderTest, IncompletePlanesAreNotUploaded) {
  auto renderer = FrameRenderer::create(gpu, 4, 4);
  ASSERT_TRUE(renderer.has_value());
  video::DecodedFrame f = flat_frame(4, 4, 235, 128, 128);
  // A 4 x 4 picture needs 2 x 2 chroma samples, so two bytes leave this plane half full. The draw
  // has to return normally, and an upload would show as a cache entry.
  f.u.resize(2);
  renderer->draw_frame(gpu, f, uniforms_for(f, 4, 4), true);
  EXPECT_TRUE(renderer->plane_cache.entries.empty());
}

// Uniform block offsets as the driver laid them out, against the host record.
TEST_F(RenderTest, RenderUniformsMatchTheShaderLayout) {
  auto renderer = FrameRenderer::create(gpu, 4, 4);
  ASSERT_TRUE(renderer.has_value());
  const auto block = renderer->pipeline.uniform_block("RenderUniforms");
  ASSERT_TRUE(block.has_value());
  // The last member, target_aspect, starts at 60 and takes 4 bytes, giving 64. The two-component
  // members all start at multiples of 8, so the block has no gaps.
  EXPECT_EQ(block->data_size, 64u);
  const std::vector<std::pair<std::string, std::uint32_t>> table{
      {"crop_min", 0},   {"crop_max", 8},       {"full_range", 16},   {"matrix", 20},
      {"opacity", 24},   {"chroma_siting", 28}, {"src_dims", 32},     {"quad_origin", 40},
      {"quad_size", 48}, {"rotation", 56},      {"target_aspect", 60}};
  // A fatal check, because the loop indexes both lists together. It also makes the member order
  // part of the comparison.
  ASSERT_EQ(block->members.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(block->members[i].name, table[i].first);
    EXPECT_EQ(block->members[i].offset, table[i].second) << table[i].first;
  }
  EXPECT_EQ(offsetof(RenderUniforms, crop_max), 8u);
  EXPECT_EQ(offsetof(RenderUniforms, quad_origin), 40u);
  EXPECT_EQ(offsetof(RenderUniforms, quad_size), 48u);
  EXPECT_EQ(offsetof(RenderUniforms, chroma_siting), 28u);
}

// Lists the ids from front to back. The front entry is the next to be evicted, so the order
// matters as much as the content.
std::vector<std::uint64_t> entry_ids(const PlaneCache& cache) {
  std::vector<std::uint64_t> ids;
  for (const auto& e : cache.entries) ids.push_back(e.frame_id);
  return ids;
}

TEST_F(RenderTest, PlaneCacheKeepsEightRecentPicturesAndPoolsTheRest) {
  auto renderer = FrameRenderer::create(gpu, 4, 4);
  ASSERT_TRUE(renderer.has_value());
  auto& cache = renderer->plane_cache;
  std::vector<video::DecodedFrame> frames;
  // Luma runs from 30 to 170 in steps of 20, so a later pixel read can tell which picture was
  // drawn.
  for (int i = 0; i < 8; ++i) frames.push_back(flat_frame(4, 4, static_cast<std::uint8_t>(30 + i * 20), 128, 128));
  // The ninth is of another size, so the first one's evicted set cannot serve it.
  frames.push_back(flat_frame(6, 4, 200, 128, 128));
  const RenderUniforms u = uniforms_for(frames[0], 4, 4);
  // Eight draws fill the cache and the ninth pushes out the first picture, leaving pictures 1 to 8
  // in order.
  for (const auto& f : frames) renderer->draw_frame(gpu, f, u, true);

  ASSERT_EQ(cache.entries.size(), 8u);
  EXPECT_EQ(cache.entries.front().frame_id, frames[1].id);
  EXPECT_EQ(cache.entries.back().frame_id, frames[8].id);
  ASSERT_EQ(cache.pool.size(), 1u);
  const auto* first_set = cache.pool[0].y_texture.obj_.get();

  // The first picture again: frame 1 is evicted into the pool, and the first pooled
  // set of the right size (the first picture's own) is reused and uploaded again.
  renderer->draw_frame(gpu, frames[0], u, true);
  // Eviction happens before the pool is searched: picture 1's set joins the first one's, the
  // search takes the first, and picture 1's set stays behind. The pool therefore still holds one
  // set.
  EXPECT_EQ(cache.entries.back().frame_id, frames[0].id);
  EXPECT_EQ(cache.entries.back().textures.y_texture.obj_.get(), first_set);
  ASSERT_EQ(cache.pool.size(), 1u);
  EXPECT_EQ(cache.pool[0].width, 4u);
  // Luma 30 in limited range gives 14 * 255 / 219 = 16.3, whereas the next picture's 50 would give
  // 39.6.
  EXPECT_NEAR(read_rgba(renderer->target)[0], (30 - 16) * 255.0 / 219.0, 1.0) << "the re-uploaded picture is drawn";

  // A hit trades places with the last entry and uploads nothing.
  const auto before = entry_ids(cache);
  const auto& hit = frames[4];
  // By picture index the order is now 2, 3, 4, 5, 6, 7, 8, 0, which puts picture 4 at position 2.
  // After the hit it is 2, 3, 0, 5, 6, 7, 8, 4: a swap, not a shift of the entries between.
  ASSERT_EQ(before[2], hit.id);
  renderer->draw_frame(gpu, hit, u, true);
  auto want = before;
  std::swap(want[2], want.back());
  EXPECT_EQ(entry_ids(cache), want);
  EXPECT_EQ(cache.pool.size(), 1u);
}

TEST_F(RenderTest, PlaneCacheReusesTheEvictedSetAtOnce) {
  auto renderer = FrameRenderer::create(gpu, 4, 4);
  ASSERT_TRUE(renderer.has_value());
  auto& cache = renderer->plane_cache;
  const RenderUniforms u = uniforms_for(flat_frame(4, 4, 100, 128, 128), 4, 4);
  // Each pass draws a new temporary picture with its own id, so eight equal-looking pictures fill
  // eight entries.
  for (int i = 0; i < 8; ++i) renderer->draw_frame(gpu, flat_frame(4, 4, 100, 128, 128), u, true);
  const auto* oldest = cache.entries.front().textures.y_texture.obj_.get();
  renderer->draw_frame(gpu, flat_frame(4, 4, 100, 128, 128), u, true);
  // The ninth picture has the same size, so the set evicted for it goes through the pool and
  // straight out again. If the pool were searched before evicting, the set would be left there.
  EXPECT_TRUE(cache.pool.empty());
  EXPECT_EQ(cache.entries.back().textures.y_texture.obj_.get(), oldest);
}

TEST_F(RenderTest, PlaneCachePoolMatchesSizesAndStaysBounded) {
  auto renderer = FrameRenderer::create(gpu, 4, 4);
  ASSERT_TRUE(renderer.has_value());
  auto& cache = renderer->plane_cache;
  const RenderUniforms u = uniforms_for(flat_frame(4, 4, 100, 128, 128), 4, 4);
  // Eight 4x4 pictures, then eight 6x4 ones: each 6x4 evicts a 4x4 set into the pool.
  for (int i = 0; i < 8; ++i) renderer->draw_frame(gpu, flat_frame(4, 4, 100, 128, 128), u, true);
  for (int i = 0; i < 8; ++i) renderer->draw_frame(gpu, flat_frame(6, 4, 100, 128, 128), u, true);
  ASSERT_EQ(cache.pool.size(), 8u);
  // Addresses serve as identities here. They stay meaningful because the full pool keeps these
  // sets alive through the next draw.
  std::vector<const void*> pooled;
  for (const auto& p : cache.pool) {
    EXPECT_EQ(p.width, 4u);
    pooled.push_back(p.y_texture.obj_.get());
  }
  // Another 6x4 picture: the evicted 6x4 set is destroyed since the pool is full, and
  // no 4x4 set may serve it.
  const auto evicted = cache.entries.front().textures.y_texture.obj_;
  renderer->draw_frame(gpu, flat_frame(6, 4, 100, 128, 128), u, true);
  EXPECT_EQ(cache.pool.size(), 8u);
  EXPECT_EQ(cache.entries.back().textures.width, 6u);
  for (const auto* p : pooled) EXPECT_NE(cache.entries.back().textures.y_texture.obj_.get(), p);
  EXPECT_EQ(evicted.use_count(), 1) << "only this test still holds the evicted set";
}

// The preview makes its renderer before any picture and resizes it with the pane: a
// renderer compiled late, and one resized, draw what a fresh one of that size draws.
TEST_F(RenderTest, ADeferredOrResizedRendererDrawsAsAFreshOne) {
  const video::DecodedFrame frame = make_frame(48, 32, false, 1);
  const RenderUniforms u = uniforms_for(frame, 48, 32);
  auto fresh = FrameRenderer::create(gpu, 48, 32);
  ASSERT_TRUE(fresh.has_value());
  fresh->draw_frame(gpu, frame, u, true);
  const auto want = read_rgba(fresh->target);

  auto late = FrameRenderer::create(gpu, 1, 1, gpu::TextureFormat::Rgba8Unorm, PipelineBuild::deferred);
  ASSERT_TRUE(late.has_value());
  EXPECT_FALSE(late->pipeline) << "nothing is compiled before the first draw";
  // Resizing comes before the first draw on purpose: the target must be replaced while there is
  // still no pipeline.
  ASSERT_TRUE(late->resize(gpu, 48, 32).has_value());
  EXPECT_EQ(late->width, 48u);
  EXPECT_EQ(late->target.width(), 48u);
  late->draw_frame(gpu, frame, u, true);
  EXPECT_TRUE(late->pipeline);
  // Exact equality is fair, since both renderers draw the same picture with the same uniforms at
  // the same size.
  EXPECT_EQ(read_rgba(late->target), want);

  // A resize keeps the pipeline and the format; a size of 0 changes nothing.
  const auto* compiled = late->pipeline.obj_.get();
  auto wide = FrameRenderer::create(gpu, 4, 4, gpu::TextureFormat::Rgba16Float);
  ASSERT_TRUE(wide.has_value());
  ASSERT_TRUE(wide->resize(gpu, 8, 2).has_value());
  EXPECT_EQ(wide->target.format(), gpu::TextureFormat::Rgba16Float);
  // The refused resize must leave the old size in place, and the valid one after it shows that the
  // renderer still works with the pipeline compiled earlier.
  EXPECT_FALSE(late->resize(gpu, 0, 32).has_value());
  EXPECT_EQ(late->width, 48u);
  ASSERT_TRUE(late->resize(gpu, 24, 16).has_value());
  EXPECT_EQ(late->pipeline.obj_.get(), compiled);
}

}  // namespace
}  // namespace quarn::render
