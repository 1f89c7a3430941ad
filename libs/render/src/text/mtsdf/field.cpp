// Per pixel: the nearest edge of every channel (culled by the edges' bounds, the
// last pixel's nearest edges tried first so the culling bites at once), its
// pseudo-distance, the true distance, the sign from the non-zero winding number of
// the pixel's row, then error correction and quantisation.
#include <algorithm>
#include <array>
#include <cmath>

#include "text/mtsdf/edge_coloring.hpp"
#include "text/mtsdf/edge_distance.hpp"
#include "text/mtsdf/generator.hpp"
#include "text/mtsdf/overlaps.hpp"
#include "text/mtsdf/winding.hpp"

namespace quarn::render::mtsdf {

namespace {

// Maps -range/2 to 0 and +range/2 to 255, clamping beyond. With a range of 4, a distance of 1
// gives 0.75 and then 191; the outline itself gives 128. The negated test also turns NaN into 0.
std::uint8_t quantise(double d, double range) {
  double v = d / range + 0.5;
  if (!(v > 0)) v = 0;
  if (v > 1) v = 1;
  return std::uint8_t(std::lround(255.0 * v));
}

// The middle value: 0.2, 0.9 and 0.6 give 0.6.
double median(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Whether interpolating from `a` towards `b` would put a false edge between them,
// flagged on the pixel of the pair farther from the outline.
bool clashes(const double* a, const double* b, double threshold) {
  // The swaps order the channels by how much they change between the pixels, largest first,
  // keeping each a paired with its b.
  double a0 = a[0], a1 = a[1], a2 = a[2], b0 = b[0], b1 = b[1], b2 = b[2];
  if (std::fabs(b0 - a0) < std::fabs(b1 - a1)) std::swap(a0, a1), std::swap(b0, b1);
  if (std::fabs(b1 - a1) < std::fabs(b2 - a2)) {
    std::swap(a1, a2), std::swap(b1, b2);
    if (std::fabs(b0 - a0) < std::fabs(b1 - a1)) std::swap(a0, a1), std::swap(b0, b1);
  }
  // Testing the middle change means that at least two channels must jump, since one alone cannot
  // drag the median along. A neighbour with three equal channels does not count as a clash.
  return std::fabs(b1 - a1) >= threshold && !(b0 == b1 && b0 == b2) && std::fabs(a2 - 0.5) >= std::fabs(b2 - 0.5);
}

// Values in range units (d / range + 0.5), three per pixel.
void correct_errors(std::vector<double>& f, std::uint32_t w, std::uint32_t h, double range,
                    const std::vector<Vec2>& corners) {
  // Between neighbouring pixel centres a true distance changes by at most one pixel, or 1 / range
  // in these units. A larger jump comes from a change of edge; the extra 0.001 absorbs rounding.
  const double threshold = 1.001 / range;
  std::vector<char> guarded(std::size_t(w) * h, 0);
  // Corners are where the channels are meant to disagree; flattening them there
  // would round the corner off.
  constexpr double kGuard = 1.5;
  for (Vec2 c : corners) {
    const int x0 = int(std::floor(c.x - kGuard)), x1 = int(std::ceil(c.x + kGuard));
    const int y0 = int(std::floor(c.y - kGuard)), y1 = int(std::ceil(c.y + kGuard));
    for (int y = std::max(y0, 0); y <= std::min(y1, int(h) - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, int(w) - 1); ++x) {
        const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
        // Outline y runs up while rows run down, so y = 0 is row h - 1. The limit of 4.5 is a
        // radius of about 2.12 pixels.
        if (dx * dx + dy * dy <= kGuard * kGuard * 2) guarded[std::size_t(h - 1 - y) * w + x] = 1;
      }
  }
  auto at = [&](std::uint32_t x, std::uint32_t y) { return &f[(std::size_t(y) * w + x) * 3]; };
  std::vector<std::size_t> flagged;
  auto pass = [&](bool diagonal) {
    flagged.clear();
    // Diagonal neighbours are sqrt(2) apart, so their values may differ by that much more.
    const double t = diagonal ? threshold * std::sqrt(2.0) : threshold;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        if (guarded[std::size_t(y) * w + x]) continue;
        const double* p = at(x, y);
        bool hit = false;
        if (!diagonal) {
          hit = (x > 0 && clashes(p, at(x - 1, y), t)) || (x + 1 < w && clashes(p, at(x + 1, y), t)) ||
                (y > 0 && clashes(p, at(x, y - 1), t)) || (y + 1 < h && clashes(p, at(x, y + 1), t));
        } else {
          hit = (x > 0 && y > 0 && clashes(p, at(x - 1, y - 1), t)) ||
                (x + 1 < w && y > 0 && clashes(p, at(x + 1, y - 1), t)) ||
                (x > 0 && y + 1 < h && clashes(p, at(x - 1, y + 1), t)) ||
                (x + 1 < w && y + 1 < h && clashes(p, at(x + 1, y + 1), t));
        }
        // Pixels are only noted during the scan and flattened afterwards, so that each comparison
        // within a pass sees unchanged values and the scan order does not matter.
        if (hit) flagged.push_back(std::size_t(y) * w + x);
      }
    for (std::size_t i : flagged) {
      double* p = &f[i * 3];
      // Setting the channels to their median leaves the pixel's median, and so the outline at that
      // pixel, as it was.
      p[0] = p[1] = p[2] = median(p[0], p[1], p[2]);
    }
  };
  pass(false);
  pass(true);
}

struct EdgeInfo {
  const Edge* edge;
  Bounds box;
};

// Squared distance to the box, zero inside it. It is never more than the distance to anything in
// the box, which is what makes the culling exact.
double box_distance2(const Bounds& b, Vec2 p) {
  const double dx = std::max({b.left - p.x, 0.0, p.x - b.right});
  const double dy = std::max({b.bottom - p.y, 0.0, p.y - b.top});
  return dx * dx + dy * dy;
}

// Makes both public kinds of field. An empty or oversized shape, a range that is not positive and
// an outline without edges all give empty fields. Without want_msdf the channel work is skipped
// and msdf stays empty.
GlyphFields generate(const GlyphShape& placed, double range, const FieldOptions& options, bool want_msdf) {
  GlyphFields out;
  const std::uint32_t w = placed.width, h = placed.height;
  if (w == 0 || h == 0 || w > kMaxFieldSide || h > kMaxFieldSide || !(range > 0)) return out;
  // The fill comes from the whole outline; the distances from its boundary alone.
  std::vector<BoxedEdge> outline;
  for (const Contour& c : placed.shape.contours)
    for (const Edge& e : c.edges) outline.push_back({&e, {}});
  Shape shape = boundary_pieces(placed.shape);
  const std::vector<Vec2> corners = color_edges(shape, options.angle_threshold);
  // Collected only after color_edges, which may replace a contour's edges. The pointers refer into
  // shape, so it must not change from here on.
  std::vector<EdgeInfo> edges;
  for (const Contour& c : shape.contours)
    for (const Edge& e : c.edges) {
      Bounds b{e.p[0].x, e.p[0].y, e.p[0].x, e.p[0].y};
      e.extend_bounds(b);
      edges.push_back({&e, b});
    }
  if (edges.empty()) return out;
  const std::size_t n = std::size_t(w) * h;
  std::vector<double> channels(want_msdf ? n * 3 : 0);
  out.sdf.resize(n);
  std::vector<Crossing> crossings;
  // Indices of the last pixel's nearest edge overall and per channel.
  std::array<std::size_t, 4> hint{0, 0, 0, 0};
  // Marks the edges already visited for the current pixel. Starting all hints at 0 is valid
  // because edges is not empty here.
  std::vector<char> tried(edges.size(), 0);

  for (std::uint32_t row = 0; row < h; ++row) {
    // Row 0 is the top: with a height of 10 it samples y = 9.5, and the last row samples 0.5.
    const double y = double(h) - (double(row) + 0.5);
    crossings.clear();
    for (const BoxedEdge& e : outline) row_crossings(*e.edge, y, crossings);
    // Sorted by x, so one sweep from left to right keeps the winding number current without
    // recounting for each pixel.
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    std::size_t next = 0;
    int winding = 0;
    for (std::uint32_t col = 0; col < w; ++col) {
      const Vec2 p{double(col) + 0.5, y};
      while (next < crossings.size() && crossings[next].x < p.x) winding += crossings[next++].dir;
      const bool inside = winding != 0;

      EdgeDistance best[4];  // overall, R, G, B
      std::size_t best_index[4] = {0, 0, 0, 0};
      auto visit = [&](std::size_t i) {
        const EdgeInfo& e = edges[i];
        // The bound is the largest distance this edge could still improve, overall or in one of
        // its own channels. Unset distances of 1e300 overflow to infinity when squared, so nothing
        // is culled before a candidate exists.
        double bound = std::fabs(best[0].distance);
        for (int c = 0; c < 3; ++c)
          if (want_msdf && (e.edge->color & (1 << c))) bound = std::max(bound, std::fabs(best[c + 1].distance));
        // An edge at exactly the bound is still measured, since closer_than settles ties by slant.
        if (box_distance2(e.box, p) > bound * bound) return;
        const EdgeDistance d = edge_distance(*e.edge, p);
        if (d.closer_than(best[0])) best[0] = d, best_index[0] = i;
        if (!want_msdf) return;
        for (int c = 0; c < 3; ++c)
          if ((e.edge->color & (1 << c)) && d.closer_than(best[c + 1])) best[c + 1] = d, best_index[c + 1] = i;
      };
      for (std::size_t k = 0; k < 4; ++k) {
        // Several hints may name the same edge; the mark keeps it from being measured twice.
        if (!tried[hint[k]]) {
          tried[hint[k]] = 1;
          visit(hint[k]);
        }
      }
      for (std::size_t i = 0; i < edges.size(); ++i)
        if (!tried[i]) visit(i);
      // Clearing just the hinted marks avoids wiping the whole array for each pixel. It has to
      // happen before the hints are replaced, or old marks would stay set.
      for (std::size_t k = 0; k < 4; ++k) tried[hint[k]] = 0;
      for (std::size_t k = 0; k < 4; ++k) hint[k] = best_index[k];

      // The winding number gives the sign here, not the edge, so overlapping contours still count
      // as filled.
      const double true_d = inside ? std::fabs(best[0].distance) : -std::fabs(best[0].distance);
      const std::size_t index = std::size_t(row) * w + col;
      out.sdf[index] = quantise(true_d, range);
      if (!want_msdf) continue;
      double d[3];
      for (int c = 0; c < 3; ++c) {
        const EdgeInfo& e = edges[best_index[c + 1]];
        // A channel that no edge carries keeps its initial 1e300 and takes the true distance
        // instead.
        d[c] = best[c + 1].distance < 1e299 ? pseudo_distance(*e.edge, best[c + 1], p) : true_d;
      }
      // Overlapping contours and winding mistakes of the font: the fill decides.
      if ((median(d[0], d[1], d[2]) > 0) != inside)
        for (double& v : d) v = -v;
      // Stored unclamped as doubles, because the error correction compares differences that
      // clamping or rounding would distort.
      for (int c = 0; c < 3; ++c) channels[index * 3 + c] = d[c] / range + 0.5;
    }
  }
  if (!want_msdf) return out;
  if (options.error_correction) correct_errors(channels, w, h, range, corners);
  out.msdf.resize(n * 3);
  // Undoes the shift to range units, which quantise applies again: 0.75 with a range of 4 goes
  // back to a distance of 1 and becomes 191.
  for (std::size_t i = 0; i < n * 3; ++i) out.msdf[i] = quantise((channels[i] - 0.5) * range, range);
  return out;
}

}  // namespace

GlyphFields generate_fields(const GlyphShape& shape, double range, const FieldOptions& options) {
  return generate(shape, range, options, true);
}

// Does the same work as generate_fields and drops the sdf, so a caller that wants both should call
// that one.
std::vector<std::uint8_t> generate_msdf(const GlyphShape& shape, double range, const FieldOptions& options) {
  return generate(shape, range, options, true).msdf;
}

// Default options are enough, since the true distance uses neither the colours nor the error
// correction.
std::vector<std::uint8_t> generate_sdf(const GlyphShape& shape, double range) {
  return generate(shape, range, {}, false).sdf;
}

}  // namespace quarn::render::mtsdf
