// The blend of an overlay patch into NV12 planes.
#include "quarn/encode/plane_blend.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::encode {
namespace {

// Y'CbCr rows of the NV12 pass's matrices, on R'G'B' in 0..1.
struct Coefficients {
  float y[3], cb[3], cr[3];
};
constexpr Coefficients kBt601{{0.299f, 0.587f, 0.114f}, {-0.168736f, -0.331264f, 0.5f}, {0.5f, -0.418688f, -0.081312f}};
constexpr Coefficients kBt709{
    {0.2126f, 0.7152f, 0.0722f}, {-0.114572f, -0.385428f, 0.5f}, {0.5f, -0.454153f, -0.045847f}};

// Over a byte `under`: a share `alpha` of the offset and `scale` times the row applied
// to the premultiplied colour `c` (all in 0..1), halves rounded up as the NV12 pass does.
std::uint8_t over(std::uint8_t under, float alpha, const float (&row)[3], const float (&c)[3], float offset,
                  float scale) {
  const float v =
      (1.0f - alpha) * float(under) + alpha * offset + scale * (row[0] * c[0] + row[1] * c[1] + row[2] * c[2]);
  return std::uint8_t(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
}

}  // namespace

void blend_patch_into_nv12(std::span<std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                           const render::OverlayPatch& patch, std::uint8_t matrix) {
  const std::size_t luma = std::size_t{width} * height;
  if (patch.width == 0 || patch.height == 0 || patch.x >= width || patch.y >= height) return;
  if (nv12.size() < luma + luma / 2 || patch.rgba.size() < std::size_t{patch.width} * patch.height * 4) return;
  const Coefficients& k = matrix == 0 ? kBt601 : kBt709;
  const std::uint32_t x_end = std::min(width, patch.x + patch.width);
  const std::uint32_t y_end = std::min(height, patch.y + patch.height);
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    return patch.rgba.data() + (std::size_t{y - patch.y} * patch.width + (x - patch.x)) * 4;
  };

  for (std::uint32_t y = patch.y; y < y_end; ++y) {
    std::uint8_t* row = nv12.data() + std::size_t{y} * width;
    for (std::uint32_t x = patch.x; x < x_end; ++x) {
      const std::uint8_t* p = pixel(x, y);
      if ((p[0] | p[1] | p[2] | p[3]) == 0) continue;
      const float c[3] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
      row[x] = over(row[x], p[3] / 255.0f, k.y, c, 16.0f, 219.0f);
    }
  }

  // Each chroma pair covers the 2 x 2 block at (2 cx, 2 cy); pixels of the block
  // outside the patch add nothing to its mean.
  for (std::uint32_t cy = patch.y / 2; cy < (y_end + 1) / 2; ++cy) {
    std::uint8_t* row = nv12.data() + luma + std::size_t{cy} * width;
    for (std::uint32_t cx = patch.x / 2; cx < (x_end + 1) / 2; ++cx) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t y = std::max(2 * cy, patch.y); y < std::min(2 * cy + 2, y_end); ++y)
        for (std::uint32_t x = std::max(2 * cx, patch.x); x < std::min(2 * cx + 2, x_end); ++x) {
          const std::uint8_t* p = pixel(x, y);
          for (int i = 0; i < 4; ++i) sum[i] += p[i];
        }
      if ((sum[0] | sum[1] | sum[2] | sum[3]) == 0) continue;
      const float c[3] = {sum[0] / 1020.0f, sum[1] / 1020.0f, sum[2] / 1020.0f};
      const float alpha = sum[3] / 1020.0f;
      row[2 * cx] = over(row[2 * cx], alpha, k.cb, c, 128.0f, 224.0f);
      row[2 * cx + 1] = over(row[2 * cx + 1], alpha, k.cr, c, 128.0f, 224.0f);
    }
  }
}

}  // namespace quarn::encode
