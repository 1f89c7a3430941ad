#pragma once
// Signed distance from a point to one edge: positive on the edge's left, the side
// that is filled once contours run counter-clockwise.

#include "text/mtsdf/shape.hpp"

namespace quarn::render::mtsdf {

struct EdgeDistance {
  double distance = 1e300;  // signed
  double slant = 1;         // |cos| between the edge and the way to the point; 0 is perpendicular
  double t = 0;             // the nearest point's parameter

  // Nearer wins; between equal distances the more perpendicular edge.
  [[nodiscard]] bool closer_than(const EdgeDistance& o) const {
    const double a = distance < 0 ? -distance : distance, b = o.distance < 0 ? -o.distance : o.distance;
    return a < b || (a == b && slant < o.slant);
  }
};

[[nodiscard]] EdgeDistance edge_distance(const Edge& e, Vec2 p);
// Distance to the tangent line beyond an end when the nearest point is that end and
// the line is nearer; else the true distance.
[[nodiscard]] double pseudo_distance(const Edge& e, const EdgeDistance& d, Vec2 p);

// Real roots of a t^3 + b t^2 + c t + d (lower degrees when leading terms vanish);
// returns the count, or -1 when every t is a root.
int solve_cubic(double out[3], double a, double b, double c, double d);

}  // namespace quarn::render::mtsdf
