// Overlay patches blended into NV12 planes: the bytes each case must change, with the
// value the limited-range conversion gives, and every other byte left as it was.
#include "quarn/encode/plane_blend.hpp"

#include <array>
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

}  // namespace
}  // namespace quarn::encode
