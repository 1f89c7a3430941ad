#include "text/mtsdf/edge_coloring.hpp"

#include <cmath>

namespace quarn::render::mtsdf {

namespace {

bool is_corner(Vec2 in, Vec2 out, double cross_threshold) {
  const Vec2 a = normalize(in), b = normalize(out);
  return dot(a, b) <= 0 || std::fabs(cross(a, b)) > cross_threshold;
}

// Next of the two-channel colours, avoiding `banned` so that the last edge of a
// contour and its first share exactly one channel.
std::uint8_t switch_color(std::uint8_t color, std::uint8_t banned = 0) {
  const std::uint8_t combined = color & banned;
  if (combined == kRed || combined == kGreen || combined == kBlue) return combined ^ kWhite;
  if (color == 0 || color == kWhite) return kCyan;
  const int shifted = color << 1;
  return std::uint8_t((shifted | shifted >> 3) & kWhite);
}

}  // namespace

std::vector<Vec2> color_edges(Shape& shape, double angle_threshold) {
  const double cross_threshold = std::sin(angle_threshold);
  std::vector<Vec2> corner_points;
  for (Contour& contour : shape.contours) {
    auto& edges = contour.edges;
    if (edges.empty()) continue;
    std::vector<std::size_t> corners;
    std::vector<char> sharp;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const Edge& prev = edges[(i + edges.size() - 1) % edges.size()];
      // A gap, where an overlap was cut away, is a corner of the filled outline.
      const Vec2 joint = edges[i].p[0] - prev.p[prev.degree];
      const bool gap = std::fabs(joint.x) > 1e-9 || std::fabs(joint.y) > 1e-9;
      const bool angle = is_corner(prev.end_direction(), edges[i].start_direction(), cross_threshold);
      if (gap || angle) {
        corners.push_back(i);
        sharp.push_back(angle && !gap);
      }
    }
    // Cut junctions need the error correction most: only drawn corners are guarded.
    for (std::size_t k = 0; k < corners.size(); ++k)
      if (sharp[k]) corner_points.push_back(edges[corners[k]].p[0]);
    if (corners.empty()) {
      for (Edge& e : edges) e.color = kWhite;
    } else if (corners.size() == 1) {
      // A teardrop: three colours along the contour, the outer two sharing one
      // channel at the corner and the middle one white.
      const std::uint8_t first = switch_color(kWhite), last = switch_color(first);
      const std::uint8_t colors[3] = {first, kWhite, last};
      if (edges.size() < 3) {
        std::vector<Edge> split;
        for (std::size_t i = 0; i < edges.size(); ++i) {
          const auto parts = edges[(corners[0] + i) % edges.size()].split_in_thirds();
          split.insert(split.end(), parts.begin(), parts.end());
        }
        edges = std::move(split);
        const std::size_t m = edges.size();
        for (std::size_t i = 0; i < m; ++i) edges[i].color = colors[(i * 3) / m];
      } else {
        const std::size_t m = edges.size();
        for (std::size_t i = 0; i < m; ++i) {
          const int third = int(3 + 2.875 * double(i) / double(m - 1) - 1.4375 + 0.5) - 3;
          edges[(corners[0] + i) % m].color = colors[1 + third];
        }
      }
    } else {
      const std::size_t m = edges.size(), start = corners[0];
      std::size_t spline = 0;
      std::uint8_t color = switch_color(kWhite);
      const std::uint8_t initial = color;
      for (std::size_t i = 0; i < m; ++i) {
        const std::size_t index = (start + i) % m;
        if (spline + 1 < corners.size() && corners[spline + 1] == index) {
          ++spline;
          color = switch_color(color, spline == corners.size() - 1 ? initial : 0);
        }
        edges[index].color = color;
      }
    }
  }
  return corner_points;
}

}  // namespace quarn::render::mtsdf
