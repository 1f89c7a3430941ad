/*
 * Cuts away the parts of edges that have filled space, or empty space, on both sides. Each edge is
 * boxed, then probed at points along its parameter by comparing the winding number just left and
 * just right of it. Where the answer changes between two probes, bisection finds the cut and
 * Edge::segment extracts the kept piece. The boxed edges point into the input shape, and one
 * scratch vector serves all winding queries.
 */
#include "text/mtsdf/overlaps.hpp"

#include <cmath>

#include "text/mtsdf/winding.hpp"

namespace quarn::render::mtsdf {

namespace {

// Samples sit at t = (i + 0.5) / 16, away from the ends, where neighbouring edges would disturb
// the probes.
constexpr int kSamples = 16;
// Fourteen halvings shrink the 1/16 gap between samples to about 4e-6 of the edge's parameter.
constexpr int kBisections = 14;
// How far off the edge the two sides are probed, in pixels.
constexpr double kProbe = 1.0 / 64;

}  // namespace

Shape boundary_pieces(const Shape& shape) {
  std::vector<BoxedEdge> edges;
  for (const Contour& c : shape.contours)
    for (const Edge& e : c.edges) {
      // Starts at the edge's own first point, since a default box would also take in the origin.
      Bounds b{e.p[0].x, e.p[0].y, e.p[0].x, e.p[0].y};
      e.extend_bounds(b);
      edges.push_back({&e, b});
    }
  std::vector<Crossing> scratch;
  auto boundary_at = [&](const Edge& e, double t) {
    const Vec2 d = e.direction(t);
    // Without a direction there is no side to probe, so the point counts as boundary and is kept.
    if (d.x == 0 && d.y == 0) return true;
    const Vec2 u = normalize(d);
    const Vec2 n{-u.y, u.x};
    const Vec2 q = e.point(t);
    const bool left = winding_number(edges, q + kProbe * n, scratch) != 0;
    const bool right = winding_number(edges, q - kProbe * n, scratch) != 0;
    // Only filled against empty matters: windings 2 and 1 are both filled, so that stretch is
    // interior, while 1 and 0 make a boundary.
    return left != right;
  };

  // An edge whose box meets no other edge's box (its neighbours on the contour
  // aside) cannot be crossed, so one probe tells for all of it.
  auto meets = [](const Bounds& a, const Bounds& b) {
    return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
  };
  std::vector<char> crossable(edges.size(), 0);
  {
    std::size_t base = 0;
    for (const Contour& c : shape.contours) {
      const std::size_t m = c.edges.size();
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < edges.size() && !crossable[base + i]; ++j) {
          const bool same_contour = j >= base && j < base + m;
          // Wraps around when j < base, so it may only be used after same_contour has been tested.
          const std::size_t local = j - base;
          if (same_contour && (local == i || local == (i + 1) % m || (local + 1) % m == i)) continue;
          if (meets(edges[base + i].box, edges[j].box)) crossable[base + i] = 1;
        }
      base += m;
    }
  }

  Shape out;
  bool changed = false;
  std::size_t index = 0;
  for (const Contour& contour : shape.contours) {
    Contour kept;
    for (const Edge& e : contour.edges) {
      bool state[kSamples];
      bool all = true, none = true;
      // `index` runs in step with `edges`, which was filled in this same contour and edge order,
      // so it must advance once per edge.
      const bool probe_all = crossable[index++] != 0;
      for (int i = 0; i < kSamples; ++i) {
        state[i] = probe_all || i == 0 ? boundary_at(e, probe_all ? (i + 0.5) / kSamples : 0.5) : state[0];
        all = all && state[i];
        none = none && !state[i];
      }
      if (all) {
        kept.edges.push_back(e);
        continue;
      }
      changed = true;
      if (none) continue;
      double start = 0;
      // Joins equal neighbouring samples into runs. If samples 0 to 3 are boundary and 4 is not,
      // the cut is searched between 3.5/16 and 4.5/16, and the piece from 0 to that cut is kept;
      // the last run ends at 1.
      for (int i = 0; i + 1 <= kSamples; ++i) {
        const bool last = i + 1 == kSamples;
        if (!last && state[i] == state[i + 1]) continue;
        double end = 1;
        if (!last) {
          double lo = (i + 0.5) / kSamples, hi = (i + 1.5) / kSamples;
          for (int k = 0; k < kBisections; ++k) {
            // `lo` keeps the state of sample i and `hi` the opposite one, so the change stays
            // between them.
            const double mid = 0.5 * (lo + hi);
            (boundary_at(e, mid) == state[i] ? lo : hi) = mid;
          }
          end = 0.5 * (lo + hi);
        }
        if (state[i] && end > start) kept.edges.push_back(e.segment(start, end));
        start = end;
      }
    }
    if (!kept.edges.empty()) out.contours.push_back(std::move(kept));
  }
  if (!changed) return shape;
  if (out.empty()) return shape;
  return out;
}

}  // namespace quarn::render::mtsdf
