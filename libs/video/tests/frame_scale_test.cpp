// Resizing decoded pictures: what each plane becomes at half size and at twice the
// size, what the picture keeps, and the sizes refused.
#include "quarn/video/frame_scale.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quarn::video {
namespace {

// Each 2 x 2 block of luma (and of each chroma plane at its own size) one value.
DecodedFrame blocky(std::uint32_t w, std::uint32_t h) {
  DecodedFrame f;
  f.width = w;
  f.height = h;
  f.y_stride = w;
  f.chroma_width = f.chroma_stride = w / 2;
  f.chroma_height = h / 2;
  f.matrix = matrix_bt709;
  f.full_range = true;
  std::vector<std::uint8_t> y(std::size_t{w} * h), u(std::size_t{w / 2} * (h / 2)), v(u.size());
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) y[r * w + c] = std::uint8_t(16 + ((r / 2) * 37 + (c / 2) * 11) % 200);
  for (std::uint32_t r = 0; r < h / 2; ++r)
    for (std::uint32_t c = 0; c < w / 2; ++c) {
      u[r * (w / 2) + c] = std::uint8_t(60 + ((r / 2) * 13 + (c / 2) * 7) % 120);
      v[r * (w / 2) + c] = std::uint8_t(200 - ((r / 2) * 5 + (c / 2) * 17) % 120);
    }
  f.y = std::move(y);
  f.u = std::move(u);
  f.v = std::move(v);
  return f;
}

TEST(FrameScale, HalfSizeIsTheMeanOfEachBlockAndKeepsRangeAndMatrix) {
  const DecodedFrame f = blocky(64, 32);
  const auto half = scaled_frame(f, 32, 16);
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(half->width, 32u);
  EXPECT_EQ(half->height, 16u);
  EXPECT_EQ(half->chroma_width, 16u);
  EXPECT_EQ(half->chroma_height, 8u);
  EXPECT_TRUE(half->full_range);
  EXPECT_EQ(half->matrix, matrix_bt709);
  ASSERT_EQ(half->y.size(), 32u * 16u);
  ASSERT_EQ(half->u.size(), 16u * 8u);
  int worst = 0;
  for (std::uint32_t r = 0; r < 16; ++r)
    for (std::uint32_t c = 0; c < 32; ++c)
      worst = std::max(worst, std::abs(int(half->y[r * 32 + c]) - int(f.y[(2 * r) * 64 + 2 * c])));
  EXPECT_LE(worst, 1);
  // Chroma blocks are 2 x 2 at the chroma plane's size, so a half-size chroma sample
  // is one block's value too.
  worst = 0;
  for (std::uint32_t r = 0; r < 8; ++r)
    for (std::uint32_t c = 0; c < 16; ++c)
      worst = std::max(worst, std::abs(int(half->u[r * 16 + c]) - int(f.u[(2 * r) * 32 + 2 * c])));
  EXPECT_LE(worst, 1);
}

TEST(FrameScale, AFlatPictureStaysFlatAtEverySize) {
  // Odd and uneven sizes too: every byte of every plane written, none past its end.
  DecodedFrame f = blocky(64, 32);
  f.y.assign(f.y.size(), 90);
  f.u.assign(f.u.size(), 70);
  f.v.assign(f.v.size(), 180);
  for (const auto [w, h] : {std::pair{128u, 64u}, {30u, 18u}, {37u, 11u}, {200u, 6u}}) {
    const auto s = scaled_frame(f, w, h);
    ASSERT_TRUE(s.has_value()) << w << " x " << h;
    ASSERT_EQ(s->y.size(), std::size_t{w} * h);
    ASSERT_EQ(s->u.size(), std::size_t{chroma_extent(w)} * chroma_extent(h));
    for (std::uint8_t b : s->y) ASSERT_EQ(b, 90) << w << " x " << h;
    for (std::uint8_t b : s->u) ASSERT_EQ(b, 70) << w << " x " << h;
    for (std::uint8_t b : s->v) ASSERT_EQ(b, 180) << w << " x " << h;
  }
}

TEST(FrameScale, RefusesEmptyAndHugeSizesAndShortPlanes) {
  const DecodedFrame f = blocky(16, 16);
  EXPECT_FALSE(scaled_frame(f, 0, 8).has_value());
  EXPECT_FALSE(scaled_frame(f, 8, 0).has_value());
  EXPECT_FALSE(scaled_frame(f, 8193, 8).has_value());
  DecodedFrame short_planes = f;
  short_planes.y = std::vector<std::uint8_t>(10);
  EXPECT_FALSE(scaled_frame(short_planes, 8, 8).has_value());
}

}  // namespace
}  // namespace quarn::video
