// Overlay patches blended into NV12 planes: the bytes each case must change, with the
// value the limited-range conversion gives, and every other byte left as it was.
#include "quarn/encode/plane_blend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::encode {
namespace {

constexpr std::uint32_t kFrameW = 8, kFrameH = 4;
constexpr std::size_t kLumaSize = kFrameW * kFrameH;

// Luma 200 everywhere, chroma pairs (Cb 100, Cr 140).
std::vector<std::uint8_t> grey_frame() {
  std::vector<std::uint8_t> f(kLumaSize + kLumaSize / 2, 200);
  for (std::size_t i = kLumaSize; i < f.size(); i += 2) {
    f[i] = 100;
    f[i + 1] = 140;
  }
  return f;
}

render::OverlayPatch patch_of(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                              std::array<std::uint8_t, 4> rgba) {
  render::OverlayPatch p{x, y, w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), rgba.begin(), rgba.end());
  return p;
}

struct Change {
  std::size_t index;  // into the NV12 bytes
  std::uint8_t value;
};

std::size_t y_at(std::uint32_t x, std::uint32_t y) { return std::size_t{y} * kFrameW + x; }
std::size_t cb_at(std::uint32_t cx, std::uint32_t cy) { return kLumaSize + std::size_t{cy} * kFrameW + 2 * cx; }

struct Case {
  const char* name;
  render::OverlayPatch patch;
  std::uint8_t matrix;
  std::vector<Change> changes;
};

TEST(PlaneBlend, ChangesOnlyWhatThePatchCovers) {
  const std::vector<Case> cases{
      {"opaque white block: limited-range white, neutral chroma",
       patch_of(2, 2, 2, 2, {255, 255, 255, 255}),
       1,
       {{y_at(2, 2), 235},
        {y_at(3, 2), 235},
        {y_at(2, 3), 235},
        {y_at(3, 3), 235},
        {cb_at(1, 1), 128},
        {cb_at(1, 1) + 1, 128}}},
      {"clear patch", patch_of(0, 0, kFrameW, kFrameH, {0, 0, 0, 0}), 1, {}},
      // (1 - 128/255) x 200 + 128/255 x 16; chroma moves halfway to 128.
      {"half-covering black",
       patch_of(0, 0, 2, 2, {0, 0, 0, 128}),
       1,
       {{y_at(0, 0), 108},
        {y_at(1, 0), 108},
        {y_at(0, 1), 108},
        {y_at(1, 1), 108},
        {cb_at(0, 0), 114},
        {cb_at(0, 0) + 1, 134}}},
      // One pixel of four: its luma alone, and a quarter of its colour in the block's chroma.
      {"one red pixel at an odd place",
       patch_of(3, 1, 1, 1, {255, 0, 0, 255}),
       1,
       {{y_at(3, 1), 63}, {cb_at(1, 0), 101}, {cb_at(1, 0) + 1, 165}}},
      {"green through BT.601",
       patch_of(6, 0, 1, 1, {0, 255, 0, 255}),
       0,
       {{y_at(6, 0), 145}, {cb_at(3, 0), 88}, {cb_at(3, 0) + 1, 114}}},
      {"green through BT.709",
       patch_of(6, 0, 1, 1, {0, 255, 0, 255}),
       1,
       {{y_at(6, 0), 173}, {cb_at(3, 0), 85}, {cb_at(3, 0) + 1, 112}}},
      {"a patch over the corner is cut at the edges",
       patch_of(kFrameW - 1, kFrameH - 1, 4, 4, {255, 255, 255, 255}),
       1,
       {{y_at(kFrameW - 1, kFrameH - 1), 235},
        {cb_at(kFrameW / 2 - 1, kFrameH / 2 - 1), 107},
        {cb_at(kFrameW / 2 - 1, kFrameH / 2 - 1) + 1, 137}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> expected = grey_frame();
    for (const Change& ch : c.changes) expected[ch.index] = ch.value;
    std::vector<std::uint8_t> frame = grey_frame();
    blend_patch_into_nv12(frame, kFrameW, kFrameH, c.patch, c.matrix);
    EXPECT_EQ(frame, expected);
  }
}

// The blend one byte at a time, as the conversion defines it (BT.709 rows, limited
// range): the bytes that any faster form of it must give.
struct OneByOne {
  static constexpr float kY[3] = {0.2126f, 0.7152f, 0.0722f};
  static constexpr float kCb[3] = {-0.114572f, -0.385428f, 0.5f};
  static constexpr float kCr[3] = {0.5f, -0.454153f, -0.045847f};

  static std::uint8_t over(std::uint8_t under, float alpha, const float (&row)[3], const float (&c)[3], float offset,
                           float scale) {
    const float v =
        (1.0f - alpha) * float(under) + alpha * offset + scale * (row[0] * c[0] + row[1] * c[1] + row[2] * c[2]);
    return std::uint8_t(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
  }

  static void blend(std::vector<std::uint8_t>& nv12, std::uint32_t w, std::uint32_t h, const render::OverlayPatch& p) {
    const auto covered = [&](std::uint32_t x, std::uint32_t y) {
      return x >= p.x && x < std::min(w, p.x + p.width) && y >= p.y && y < std::min(h, p.y + p.height);
    };
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      return p.rgba.data() + (std::size_t{y - p.y} * p.width + (x - p.x)) * 4;
    };
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (covered(x, y)) {
          const std::uint8_t* q = at(x, y);
          const float c[3] = {q[0] / 255.0f, q[1] / 255.0f, q[2] / 255.0f};
          nv12[y * w + x] = over(nv12[y * w + x], q[3] / 255.0f, kY, c, 16.0f, 219.0f);
        }
    for (std::uint32_t cy = 0; cy < h / 2; ++cy)
      for (std::uint32_t cx = 0; cx < w / 2; ++cx) {
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (std::uint32_t y = 2 * cy; y < 2 * cy + 2; ++y)
          for (std::uint32_t x = 2 * cx; x < 2 * cx + 2; ++x)
            if (covered(x, y))
              for (int i = 0; i < 4; ++i) sum[i] += at(x, y)[i];
        const float c[3] = {sum[0] / 1020.0f, sum[1] / 1020.0f, sum[2] / 1020.0f};
        std::uint8_t* pair = nv12.data() + w * h + cy * w + 2 * cx;
        pair[0] = over(pair[0], sum[3] / 1020.0f, kCb, c, 128.0f, 224.0f);
        pair[1] = over(pair[1], sum[3] / 1020.0f, kCr, c, 128.0f, 224.0f);
      }
  }
};

// Patches of every width from 1 to past a few lanes, at even and odd places, some
// over the edges, of clear, opaque and partly covered pixels (runs of one colour among
// them), over random bytes: the blend gives the bytes of the one-by-one blend.
TEST(PlaneBlend, AnyPatchGivesTheBytesOfTheBlendDoneOneByteAtATime) {
  constexpr std::uint32_t w = 24, h = 10;
  std::mt19937 rng(11);
  const auto below = [&](std::uint32_t n) { return std::uint32_t(rng() % n); };
  for (int n = 0; n < 400; ++n) {
    render::OverlayPatch p{below(26), below(12), 1 + below(14), 1 + below(9), {}};
    std::array<std::uint8_t, 4> colour{0, 0, 0, 0};
    for (std::uint32_t i = 0; i < p.width * p.height; ++i) {
      switch (below(4)) {
        case 0: colour = {0, 0, 0, 0}; break;
        case 1: colour = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 255}; break;
        case 2: {
          const std::uint8_t a = std::uint8_t(rng());
          for (int c = 0; c < 3; ++c) colour[c] = std::uint8_t(below(a + 1u));
          colour[3] = a;
          break;
        }
        default: break;  // the colour before
      }
      p.rgba.insert(p.rgba.end(), colour.begin(), colour.end());
    }
    std::vector<std::uint8_t> frame(w * h * 3 / 2);
    for (std::uint8_t& b : frame) b = std::uint8_t(rng());
    std::vector<std::uint8_t> expected = frame;
    OneByOne::blend(expected, w, h, p);
    blend_patch_into_nv12(frame, w, h, p, 1);
    ASSERT_EQ(frame, expected) << "patch " << p.width << " x " << p.height << " at (" << p.x << ", " << p.y << ")";
  }
}

}  // namespace
}  // namespace quarn::encode
