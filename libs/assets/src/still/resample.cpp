// Separable triangle filter whose support widens with the reduction, so every source
// pixel counts. Rows are filtered horizontally once each, into a small window that
// the vertical pass slides down; no whole-image intermediate is kept.
#include "still/resample.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "still/channels.hpp"

namespace quarn::assets::still {
namespace {

// Sample `i` owns the `count[i]` weights that start at `weights[at[i]]`; its k-th weight applies
// to source index `first[i] + k`. All four vectors are filled together by `taps`, which leaves at
// least one weight for a sample.
struct Taps {
  std::vector<std::uint32_t> first;  // per output sample: the first source index
  std::vector<std::uint32_t> count;
  std::vector<std::size_t> at;  // into `weights`
  std::vector<float> weights;
};

Taps taps(std::uint32_t from, std::uint32_t to) {
  Taps t;
  // Reducing 4 samples to 2 gives scale 0.5 and radius 2. Output 0 is centred at 0.5 / 0.5 - 0.5 =
  // 0.5, so its taps run from 0 to 2 with raw weights 0.75, 0.75 and 0.25. At equal sizes the
  // centre is `i` itself and its neighbours weigh zero, so samples pass through unchanged.
  const double scale = double(to) / double(from);
  const double radius = std::max(1.0, 1.0 / scale);
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) / scale - 0.5;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::ceil(centre - radius)));
    const auto hi = static_cast<std::int64_t>(std::min(double(from - 1), std::floor(centre + radius)));
    t.first.push_back(static_cast<std::uint32_t>(lo));
    t.at.push_back(t.weights.size());
    double sum = 0;
    const std::size_t start = t.weights.size();
    for (std::int64_t k = lo; k <= hi; ++k) {
      const double w = std::max(0.0, 1.0 - std::abs(double(k) - centre) / radius);
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (hi < lo || !(sum > 0)) {
      // No tap fell inside (the nearest pixel alone serves).
      t.weights.resize(start);
      t.first.back() = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::llround(centre), 0, from - 1));
      t.weights.push_back(1.0f);
      sum = 1;
    }
    // Dividing by the sum makes the weights add up to one. Without it, samples near an edge, whose
    // taps were cut off by the bounds, would come out too faint.
    for (std::size_t k = start; k < t.weights.size(); ++k) t.weights[k] = static_cast<float>(t.weights[k] / sum);
    t.count.push_back(static_cast<std::uint32_t>(t.weights.size() - start));
  }
  return t;
}

// One source row filtered across into premultiplied float RGBA.
template <int Channels>
void filter_row(const std::uint8_t* src, const Taps& tx, std::vector<float>& out) {
  const std::size_t w = tx.first.size();
  out.assign(w * 4, 0.0f);
  for (std::size_t i = 0; i < w; ++i) {
    float acc[4] = {0, 0, 0, 0};
    const float* weight = tx.weights.data() + tx.at[i];
    for (std::uint32_t k = 0; k < tx.count[i]; ++k) {
      const auto p = rgba_of<Channels>(src + (std::size_t(tx.first[i]) + k) * Channels);
      // The weight takes in the pixel's own alpha, so a clear pixel adds no colour.
      // `resample_rows` undoes this by dividing by the summed alpha: opaque red and a clear pixel
      // at half weight each give alpha 127.5 and red 255 * 127.5 / 127.5 = 255.
      const float a = p[3] * weight[k];
      acc[0] += p[0] * a, acc[1] += p[1] * a, acc[2] += p[2] * a, acc[3] += a;
    }
    std::copy_n(acc, 4, out.data() + i * 4);
  }
}

// Picks the compiled loop for the run-time channel count; a count other than 1, 2 or 3 is read as
// four channels.
void filter_row(std::uint8_t channels, const std::uint8_t* src, const Taps& tx, std::vector<float>& out) {
  switch (channels) {
    case 1: return filter_row<1>(src, tx, out);
    case 2: return filter_row<2>(src, tx, out);
    case 3: return filter_row<3>(src, tx, out);
    default: return filter_row<4>(src, tx, out);
  }
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

}  // namespace

std::optional<RgbaImage> resample_rows(std::uint32_t source_width, std::uint32_t source_height, std::uint8_t channels,
                                       const RowSource& source_row, std::uint32_t width, std::uint32_t height) {
  const Taps tx = taps(source_width, width), ty = taps(source_height, height);
  RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  std::deque<std::vector<float>> window;  // filtered rows from `window_first` on
  std::uint32_t window_first = 0;
  std::vector<float> acc(std::size_t(width) * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t first = ty.first[y], last = first + ty.count[y] - 1;
    // `first` does not fall as `y` grows, so a row dropped here is not needed again.
    while (!window.empty() && window_first < first) {
      window.pop_front();
      ++window_first;
    }
    // An emptied window restarts at `first`.
    if (window.empty() || first < window_first) {
      window.clear();
      window_first = first;
    }
    // `window_first + window.size()` is the next row not yet fetched, which keeps the requests to
    // `source_row` in rising order and without repeats.
    while (window_first + window.size() <= last) {
      const std::uint8_t* row = source_row(window_first + static_cast<std::uint32_t>(window.size()));
      if (row == nullptr) return std::nullopt;
      window.emplace_back();
      filter_row(channels, row, tx, window.back());
    }
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* weight = ty.weights.data() + ty.at[y];
    for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
      const std::vector<float>& row = window[first + k - window_first];
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += row[i] * weight[k];
    }
    std::uint8_t* o = out.pixels.data() + std::size_t(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, o += 4) {
      const float a = acc[x * 4 + 3];
      // Written as a negation so that a NaN also lands here; past this point the division by `a`
      // has a positive divisor.
      if (!(a > 0.0f)) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      o[0] = to_byte(acc[x * 4] / a), o[1] = to_byte(acc[x * 4 + 1] / a), o[2] = to_byte(acc[x * 4 + 2] / a);
      o[3] = to_byte(a);
    }
  }
  return out;
}

RgbaImage resample_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = std::size_t(image.width) * image.channels;
  const auto row = [&](std::uint32_t y) { return image.data() + stride * y; };
  // The lambda hands out pointers into the picture's own buffer, so the null that ends
  // `resample_rows` early does not arise, and the result can be dereferenced.
  return *resample_rows(image.width, image.height, image.channels, row, width, height);
}

}  // namespace quarn::assets::still
