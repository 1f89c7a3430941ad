// The blend of an overlay patch into NV12 planes.
#include "quarn/encode/plane_blend.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace quarn::encode {
namespace {

static_assert(std::endian::native == std::endian::little, "a pixel is read as one word, R in its lowest byte");

// Y'CbCr rows of the NV12 pass's matrices, on R'G'B' in 0..1.
struct Coefficients {
  float y[3], cb[3], cr[3];
};
constexpr Coefficients kBt601{{0.299f, 0.587f, 0.114f}, {-0.168736f, -0.331264f, 0.5f}, {0.5f, -0.418688f, -0.081312f}};
constexpr Coefficients kBt709{
    {0.2126f, 0.7152f, 0.0722f}, {-0.114572f, -0.385428f, 0.5f}, {0.5f, -0.454153f, -0.045847f}};

// Four lanes the compiler keeps in one vector register. Each lane's operation is the
// scalar one with the scalar's rounding, so four bytes done together come out as the
// four done one by one.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(4)));
using BytePairs = std::uint16_t __attribute__((vector_size(8)));
constexpr std::uint32_t kLanes = 4;

// Over a byte `under`: a share `alpha` of the offset and `scale` times the row applied
// to the premultiplied colour (r, g, b), all in 0..1; for one float or four lanes. A
// clear pixel gives `under` itself, so the whole of the patch's rectangle goes
// through it without a test per pixel.
template <class F>
F over(F under, F alpha, F r, F g, F b, const float (&row)[3], float offset, float scale) {
  return (1.0f - alpha) * under + alpha * offset + scale * (row[0] * r + row[1] * g + row[2] * b);
}

// Halves rounded up as the NV12 pass does, one value or four. Truncation is the floor
// of a value that is not negative, and a negative one is clamped to 0 either way.
std::uint8_t rounded(float v) { return std::uint8_t(std::clamp(std::int32_t(v + 0.5f), 0, 255)); }
Ints rounded(Floats v) {
  const Ints t = __builtin_convertvector(v + 0.5f, Ints);
  const Ints low = t < 0 ? 0 : t;
  return low > 255 ? 255 : low;
}

// Four bytes `stride` apart, as floats.
Floats lanes_of(const std::uint8_t* bytes, std::size_t stride) {
  const Ints v{bytes[0], bytes[stride], bytes[2 * stride], bytes[3 * stride]};
  return __builtin_convertvector(v, Floats);
}

// `n` luma bytes under `n` premultiplied RGBA pixels.
void blend_luma(std::uint8_t* out, const std::uint8_t* rgba, std::uint32_t n, const float (&row)[3]) {
  std::uint32_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Ints px;
    std::memcpy(&px, rgba + std::size_t{i} * 4, sizeof px);
    const auto unit = [&](int shift) { return __builtin_convertvector((px >> shift) & 0xFF, Floats) / 255.0f; };
    const Ints y = rounded(over(lanes_of(out + i, 1), unit(24), unit(0), unit(8), unit(16), row, 16.0f, 219.0f));
    const Bytes bytes = __builtin_convertvector(y, Bytes);
    std::memcpy(out + i, &bytes, kLanes);
  }
  for (; i < n; ++i) {
    const std::uint8_t* p = rgba + std::size_t{i} * 4;
    out[i] =
        rounded(over(float(out[i]), p[3] / 255.0f, p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, row, 16.0f, 219.0f));
  }
}

// The channel sums of a row of 2 x 2 blocks, one plane per channel; the pixels of a
// block outside the patch add nothing.
struct BlockSums {
  std::vector<std::int32_t> r, g, b, a;

  void reset(std::size_t blocks) {
    for (std::vector<std::int32_t>* v : {&r, &g, &b, &a}) v->assign(blocks, 0);
  }
  // `n` pixels of one row from the first block's column `parity` (0 or 1) on.
  void add(const std::uint8_t* rgba, std::uint32_t n, std::uint32_t parity) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t block = (i + parity) / 2;
      const std::uint8_t* p = rgba + std::size_t{i} * 4;
      r[block] += p[0];
      g[block] += p[1];
      b[block] += p[2];
      a[block] += p[3];
    }
  }
};

// `n` interleaved Cb, Cr pairs under the blocks whose sums `s` holds.
void blend_chroma(std::uint8_t* out, const BlockSums& s, std::uint32_t n, const Coefficients& k) {
  std::uint32_t j = 0;
  for (; j + kLanes <= n; j += kLanes) {
    const auto mean = [&](const std::vector<std::int32_t>& sums) {
      Ints v;
      std::memcpy(&v, sums.data() + j, sizeof v);
      return __builtin_convertvector(v, Floats) / 1020.0f;
    };
    const Floats alpha = mean(s.a), r = mean(s.r), g = mean(s.g), b = mean(s.b);
    std::uint8_t* pair = out + 2 * std::size_t{j};
    const Ints cb = rounded(over(lanes_of(pair, 2), alpha, r, g, b, k.cb, 128.0f, 224.0f));
    const Ints cr = rounded(over(lanes_of(pair + 1, 2), alpha, r, g, b, k.cr, 128.0f, 224.0f));
    const BytePairs pairs = __builtin_convertvector(cb | cr << 8, BytePairs);
    std::memcpy(pair, &pairs, 2 * kLanes);
  }
  for (; j < n; ++j) {
    const float alpha = float(s.a[j]) / 1020.0f, r = float(s.r[j]) / 1020.0f, g = float(s.g[j]) / 1020.0f,
                b = float(s.b[j]) / 1020.0f;
    std::uint8_t* pair = out + 2 * std::size_t{j};
    pair[0] = rounded(over(float(pair[0]), alpha, r, g, b, k.cb, 128.0f, 224.0f));
    pair[1] = rounded(over(float(pair[1]), alpha, r, g, b, k.cr, 128.0f, 224.0f));
  }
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
  const std::uint32_t columns = x_end - patch.x;
  const auto pixels = [&](std::uint32_t y) { return patch.rgba.data() + std::size_t{y - patch.y} * patch.width * 4; };

  for (std::uint32_t y = patch.y; y < y_end; ++y)
    blend_luma(nv12.data() + std::size_t{y} * width + patch.x, pixels(y), columns, k.y);

  // Each chroma pair covers the 2 x 2 block at (2 cx, 2 cy).
  const std::uint32_t first_block = patch.x / 2, blocks = (x_end + 1) / 2 - first_block;
  BlockSums sums;
  for (std::uint32_t cy = patch.y / 2; cy < (y_end + 1) / 2; ++cy) {
    sums.reset(blocks);
    for (std::uint32_t y = std::max(2 * cy, patch.y); y < std::min(2 * cy + 2, y_end); ++y)
      sums.add(pixels(y), columns, patch.x % 2);
    blend_chroma(nv12.data() + luma + std::size_t{cy} * width + 2 * std::size_t{first_block}, sums, blocks, k);
  }
}

}  // namespace quarn::encode
