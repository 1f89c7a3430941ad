// A separable Gaussian over one 8-bit plane, vertical pass first into floats.
#include <algorithm>
#include <cmath>
#include <vector>

#include <quarn/render/compose/plane_blur.hpp>

namespace quarn::render {
namespace {

// Blurs one tightly packed 8-bit plane in place. blur_plane builds half a kernel per axis, then
// for each row sums the vertical neighbours into floats, filters that row sideways and rounds to
// bytes once, at the end. Past the edges the nearest sample is repeated. As output overwrites
// input, rows must run from top to bottom.
constexpr float kMinSigma = 0.1f;
constexpr float kMaxSigma = 64.0f;

// Weights 0..r of the normalised kernel; empty for no blur.
std::vector<float> gaussian_weights(float sigma) {
  // Written as a negation so that NaN also means no blur.
  if (!(sigma >= kMinSigma)) return {};
  sigma = std::min(sigma, kMaxSigma);
  // Three deviations each side: sigma 2 gives r = 6 and seven weights, and the cap of 64 gives r =
  // 192.
  const int r = int(std::ceil(3.0f * sigma));
  std::vector<float> w(std::size_t(r) + 1);
  double sum = 0.0;
  for (int k = 0; k <= r; ++k) {
    w[std::size_t(k)] = float(std::exp(-double(k) * k / (2.0 * double(sigma) * sigma)));
    // Every weight but the centre serves two samples, so it counts twice; a flat plane then keeps
    // its value.
    sum += (k == 0 ? 1.0 : 2.0) * w[std::size_t(k)];
  }
  for (float& x : w) x = float(x / sum);
  return w;
}

std::uint8_t to_byte(float v) { return std::uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

void blur_plane(std::span<std::uint8_t> plane, std::uint32_t width, std::uint32_t height, float sigma_x,
                float sigma_y) {
  const std::size_t w = width, h = height;
  if (w == 0 || h == 0 || plane.size() < w * h) return;
  const std::vector<float> wy = gaussian_weights(sigma_y), wx = gaussian_weights(sigma_x);
  if (wy.empty() && wx.empty()) return;
  // Without vertical weights ry is -1 and the ring is empty, so only the branch that has them may
  // use y % (ry + 1).
  const long ry = long(wy.size()) - 1, rx = long(wx.size()) - 1;
  const auto row_at = [&](long y) { return plane.data() + std::size_t(std::clamp(y, 0L, long(h) - 1)) * w; };

  // Each output row is finished before the next: the vertical pass reads rows ry
  // above it, so the rows it overwrote are kept aside in a ring of the last ry + 1.
  std::vector<std::uint8_t> ring((std::size_t(ry) + 1) * w);
  const auto source_row = [&](long y, long current) -> const std::uint8_t* {
    y = std::clamp(y, 0L, long(h) - 1);
    // With ry = 2, row 5 finds rows 3 and 4 in slots 0 and 1.
    if (y < current) return ring.data() + std::size_t(y % (ry + 1)) * w;
    return row_at(y);
  };
  std::vector<float> column(w);
  std::vector<float> padded(w + 2 * std::size_t(rx));
  for (long y = 0; y < long(h); ++y) {
    if (wy.empty()) {
      for (std::size_t x = 0; x < w; ++x) column[x] = float(row_at(y)[x]);
    } else {
      const std::uint8_t* centre = source_row(y, y);
      for (std::size_t x = 0; x < w; ++x) column[x] = wy[0] * float(centre[x]);
      for (long k = 1; k <= ry; ++k) {
        const std::uint8_t* above = source_row(y - k, y);
        const std::uint8_t* below = source_row(y + k, y);
        const float wk = wy[std::size_t(k)];
        for (std::size_t x = 0; x < w; ++x) column[x] += wk * (float(above[x]) + float(below[x]));
      }
      // Must come before the row is written below; it replaces row y - ry - 1, which no later row
      // reads.
      std::copy_n(row_at(y), w, ring.data() + std::size_t(y % (ry + 1)) * w);
    }
    std::uint8_t* out = row_at(y);
    if (wx.empty()) {
      for (std::size_t x = 0; x < w; ++x) out[x] = to_byte(column[x]);
      continue;
    }
    // The repeated edge samples let the loops below reach rx past either end without clamping.
    std::fill_n(padded.begin(), rx, column[0]);
    std::copy(column.begin(), column.end(), padded.begin() + rx);
    std::fill_n(padded.begin() + rx + long(w), rx, column[w - 1]);
    const float* p = padded.data() + rx;
    for (std::size_t x = 0; x < w; ++x) column[x] = wx[0] * p[x];
    for (long k = 1; k <= rx; ++k) {
      const float wk = wx[std::size_t(k)];
      for (std::size_t x = 0; x < w; ++x) column[x] += wk * (p[long(x) - k] + p[long(x) + k]);
    }
    for (std::size_t x = 0; x < w; ++x) out[x] = to_byte(column[x]);
  }
}

}  // namespace quarn::render
