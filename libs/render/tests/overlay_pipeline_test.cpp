// The overlay pipeline on Mesa's software GL: tinted silhouettes, crop, rotation on a
// wide target, the uniform layout and the texture cache's 64 MiB bound.
#include <algorithm>

#include "render_fixture.hpp"
#include <quarn/render/overlay/overlay_pipeline.hpp>

namespace quarn::render {
namespace {

using testing::RenderTest;

// The pixels probed below, such as (120, 45), and the 36 x 36 square are worked out for this size;
// another size needs them worked out again.
constexpr std::uint32_t kTargetW = 160, kTargetH = 90;

// Each call takes its own key, and the pipeline caches textures by key, so two bitmaps with equal
// pixels still count as two textures. A test that wants a cache hit has to draw the same bitmap
// object again.
OverlayBitmap bitmap_of(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
  return OverlayBitmap{w, h, std::move(pixels), 1.0f, assets::next_bitmap_key()};
}

// The buffer holds w * h * 4 bytes, which the cache test counts on: 4096 x 3840 comes to exactly
// 60 MiB.
OverlayBitmap solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + std::ptrdiff_t(i));
  return bitmap_of(w, h, std::move(px));
}

// Origin and size are fractions of the target, so a width of 36 / 160 covers 36 pixels. The fields
// not set here keep their defaults until a test changes them. The cast comes before the division
// because 160 / 90 in integers would be 1.
OverlayUniforms covering(float x, float y, float w, float h) {
  OverlayUniforms u;
  u.origin[0] = x;
  u.origin[1] = y;
  u.size[0] = w;
  u.size[1] = h;
  u.target_aspect = float(kTargetW) / kTargetH;
  return u;
}

class OverlayPipelineTest : public RenderTest {
 protected:
  // Both objects are made anew for each test, so the upload and byte counts a test checks start
  // from an empty cache. A failed assertion here keeps the test body from running on an empty
  // optional.
  void SetUp() override {
    RenderTest::SetUp();
    auto r = FrameRenderer::create(gpu, kTargetW, kTargetH);
    ASSERT_TRUE(r.has_value());
    frame.emplace(std::move(*r));
    auto o = OverlayPipeline::create(gpu);
    ASSERT_TRUE(o.has_value());
    overlay.emplace(std::move(*o));
  }
  // Rows are packed without padding: (120, 45) starts at byte (45 * 160 + 120) * 4 = 29280. The
  // position is not checked against the target.
  std::array<int, 4> at(const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * kTargetW + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }

  std::optional<FrameRenderer> frame;
  std::optional<OverlayPipeline> overlay;
};

TEST_F(OverlayPipelineTest, UniformsMatchTheShaderLayout) {
  const auto block = overlay->pipeline.uniform_block("Uniforms");
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->data_size, 64u);
  // The first four members take 8 bytes each and the next four 4 each, which reaches 48; the 16
  // bytes of the tint end the block at 64.
  const std::vector<std::pair<std::string, std::uint32_t>> table{
      {"origin", 0},    {"size", 8},           {"crop_min", 16},
      {"crop_max", 24}, {"opacity", 32},       {"use_texture_color", 36},
      {"rotation", 40}, {"target_aspect", 44}, {"tint", 48}};
  ASSERT_EQ(block->members.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(block->members[i].name, table[i].first);
    EXPECT_EQ(block->members[i].offset, table[i].second) << table[i].first;
  }
}

TEST_F(OverlayPipelineTest, SilhouettesCropAndTurns) {
  // A white square whose left half is transparent, as a red silhouette at half opacity:
  // the tint's own alpha changes nothing.
  std::vector<std::uint8_t> px(8 * 8 * 4, 255);
  // Only alpha is cleared and the colour stays white, so a silhouette that ignored alpha would
  // light the left half too.
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) px[(y * 8 + x) * 4 + 3] = 0;
  const OverlayBitmap half_clear = bitmap_of(8, 8, px);
  std::vector<std::vector<std::uint8_t>> shots;
  for (float tint_alpha : {1.0f, 0.1f}) {
    frame->clear(gpu);
    OverlayUniforms u = covering(0, 0, 1, 1);
    u.use_texture_color = 0;
    u.opacity = 0.5f;
    u.tint[0] = 1;
    u.tint[3] = tint_alpha;
    overlay->draw(gpu, *frame, half_clear, u);
    shots.push_back(read_rgba(frame->target));
  }
  EXPECT_EQ(shots[0], shots[1]);
  const auto lit = at(shots[0], 120, 45);
  // Full red at half opacity over black is 255 * 0.5 = 127.5.
  EXPECT_NEAR(lit[0], 128, 2);
  EXPECT_EQ(lit[1], 0);
  EXPECT_EQ(at(shots[0], 40, 45)[0], 0) << "the clear half stays black";

  // Crop (0.5, 0)-(1, 1) stretches the right half, green, over the whole quad.
  std::vector<std::uint8_t> halves(8 * 8 * 4, 255);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      std::uint8_t* p = &halves[(y * 8 + x) * 4];
      p[0] = x < 4 ? 255 : 0;
      p[1] = x < 4 ? 0 : 255;
      p[2] = 0;
    }
  frame->clear(gpu);
  OverlayUniforms crop = covering(0, 0, 1, 1);
  crop.crop_min[0] = 0.5f;
  const OverlayBitmap two = bitmap_of(8, 8, halves);
  overlay->draw(gpu, *frame, two, crop);
  const auto cropped = read_rgba(frame->target);
  // Away from the crop edge, where the filter still reaches the red texels.
  for (std::uint32_t x : {40u, 80u, 150u}) {
    // Without the crop, x = 40 would lie in the red half, which ends at 80, so this probe is the
    // one that shows the stretch.
    EXPECT_LT(at(cropped, x, 45)[0], 10) << x;
    EXPECT_GT(at(cropped, x, 45)[1], 245) << x;
  }

  // A 36 x 36 pixel square turned 90 degrees on 16:9 stays 36 x 36.
  frame->clear(gpu);
  // As fractions the square is 0.225 x 0.4. Turned without regard to the aspect, those would swap
  // and give about 64 x 20 pixels.
  OverlayUniforms turned = covering(0.3f, 0.3f, 36.0f / kTargetW, 36.0f / kTargetH);
  turned.rotation = 90;
  overlay->draw(gpu, *frame, solid(4, 4, {255, 255, 255, 255}), turned);
  const auto square = read_rgba(frame->target);
  // The box starts inside out, so the first lit pixel sets all four sides. If nothing is lit the
  // width comes to -160 and the check fails.
  int x0 = kTargetW, x1 = -1, y0 = kTargetH, y1 = -1;
  for (std::uint32_t y = 0; y < kTargetH; ++y)
    for (std::uint32_t x = 0; x < kTargetW; ++x)
      if (at(square, x, y)[0] > 127) {
        x0 = std::min(x0, int(x));
        x1 = std::max(x1, int(x));
        y0 = std::min(y0, int(y));
        y1 = std::max(y1, int(y));
      }
  EXPECT_NEAR(x1 - x0 + 1, 36, 1);
  EXPECT_NEAR(y1 - y0 + 1, 36, 1);
}

TEST_F(OverlayPipelineTest, TexturesAreCachedByKeyUnderA64MiBBound) {
  // The counts build on each other, so the order of the draws matters: uploads go 1 for the small
  // bitmap, 2 and 3 for the large ones, 4 for the small one again and 5 for the last.
  const OverlayUniforms u = covering(0, 0, 0.5f, 0.5f);
  constexpr std::uint64_t MiB = 1 << 20;
  const OverlayBitmap small = solid(4, 4, {255, 0, 0, 255});
  overlay->draw(gpu, *frame, small, u);
  overlay->draw(gpu, *frame, small, u);
  EXPECT_EQ(overlay->uploads, 1u) << "a second draw of a key makes no texture";
  EXPECT_EQ(overlay->cached_bytes, 64u);

  const OverlayBitmap sixty = solid(4096, 3840, {0, 255, 0, 255});  // 60 MiB
  const OverlayBitmap eight = solid(1024, 2048, {0, 0, 255, 255});  // 8 MiB
  overlay->draw(gpu, *frame, sixty, u);
  EXPECT_EQ(overlay->cached_bytes, 60 * MiB + 64);
  overlay->draw(gpu, *frame, eight, u);
  // 60 MiB + 64 bytes + 8 MiB is over 64 MiB, so both earlier textures go and only the new one is
  // counted.
  EXPECT_EQ(overlay->cached_bytes, 8 * MiB) << "passing the bound drops every texture";
  EXPECT_EQ(overlay->textures.size(), 1u);
  overlay->draw(gpu, *frame, small, u);
  EXPECT_EQ(overlay->uploads, 4u) << "an older bitmap goes up again";

  const OverlayBitmap seventy = solid(4096, 4480, {255, 255, 0, 255});  // 70 MiB
  overlay->draw(gpu, *frame, seventy, u);
  // One texture larger than the whole bound is still kept, so drawing it again leaves the uploads
  // at 5.
  EXPECT_EQ(overlay->cached_bytes, 70 * MiB);
  EXPECT_EQ(overlay->textures.size(), 1u) << "cached alone";
  overlay->draw(gpu, *frame, seventy, u);
  EXPECT_EQ(overlay->uploads, 5u);
  const auto px = read_rgba(frame->target);
  EXPECT_EQ(at(px, 10, 10), (std::array<int, 4>{255, 255, 0, 255}));

  // No pixels: nothing drawn, nothing cached.
  frame->clear(gpu);
  overlay->draw(gpu, *frame, bitmap_of(0, 4, {}), u);
  EXPECT_EQ(overlay->uploads, 5u);
  // The clear leaves opaque black, hence the alpha of 255 where nothing was drawn.
  EXPECT_EQ(at(read_rgba(frame->target), 10, 10), (std::array<int, 4>{0, 0, 0, 255}));
}

}  // namespace
}  // namespace quarn::render
