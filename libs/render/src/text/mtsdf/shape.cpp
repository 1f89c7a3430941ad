/*
 * Evaluates, measures and cuts edges of degree one to three, using repeated linear interpolation
 * of their control points. Shape::bounds folds the exact extent of each edge into one box, which
 * place_shape uses to size the bitmap before Shape::transform moves the points. Edge::segment is
 * the basis of split_in_thirds and of the overlap cutting.
 */
#include "text/mtsdf/shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::render::mtsdf {

void Bounds::include(Vec2 p) {
  left = std::min(left, p.x);
  bottom = std::min(bottom, p.y);
  right = std::max(right, p.x);
  top = std::max(top, p.y);
}

namespace {

Vec2 lerp(Vec2 a, Vec2 b, double t) { return a + t * (b - a); }

// Roots in (0, 1) of a t^2 + b t + c, the derivative's roots of one coordinate.
template <class F>
void unit_roots(double a, double b, double c, F&& f) {
  // A vanishing leading term would mean dividing by almost zero, so the equation is solved as
  // linear, and a constant one reports no root.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) > 1e-12) {
      const double t = -c / b;
      if (t > 0 && t < 1) f(t);
    }
    return;
  }
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return;
  const double s = std::sqrt(disc);
  for (double t : {(-b + s) / (2 * a), (-b - s) / (2 * a)})
    if (t > 0 && t < 1) f(t);
}

}  // namespace

Vec2 Edge::point(double t) const {
  switch (degree) {
    case 1: return lerp(p[0], p[1], t);
    case 2: return lerp(lerp(p[0], p[1], t), lerp(p[1], p[2], t), t);
    default: {
      const Vec2 a = lerp(p[0], p[1], t), b = lerp(p[1], p[2], t), c = lerp(p[2], p[3], t);
      return lerp(lerp(a, b, t), lerp(b, c, t), t);
    }
  }
}

// The derivative without its constant factor (2 for a conic, 3 for a cubic), so use it for
// direction and sign, not for speed.
Vec2 Edge::direction(double t) const {
  switch (degree) {
    case 1: return p[1] - p[0];
    case 2: return lerp(p[1] - p[0], p[2] - p[1], t);
    default: {
      const Vec2 d = lerp(lerp(p[1] - p[0], p[2] - p[1], t), lerp(p[2] - p[1], p[3] - p[2], t), t);
      // A handle lying on its end point makes the derivative vanish there; the next control point
      // then gives the tangent.
      if (d.x == 0 && d.y == 0) {
        if (t == 0) return p[2] - p[0];
        if (t == 1) return p[3] - p[1];
      }
      return d;
    }
  }
}

Vec2 Edge::start_direction() const {
  for (int i = 1; i <= degree; ++i) {
    const Vec2 d = p[i] - p[0];
    if (d.x != 0 || d.y != 0) return d;
  }
  return {0, 0};
}

Vec2 Edge::end_direction() const {
  // Walks back from the end, so the nearest control point that differs from it decides the
  // direction.
  for (int i = degree - 1; i >= 0; --i) {
    const Vec2 d = p[degree] - p[i];
    if (d.x != 0 || d.y != 0) return d;
  }
  return {0, 0};
}

void Edge::extend_bounds(Bounds& b) const {
  // The ends are always included, which is all a line needs; curves add their turning points
  // inside (0, 1).
  b.include(p[0]);
  b.include(p[degree]);
  auto at = [&](double t) { b.include(point(t)); };
  if (degree == 2) {
    // B'(t) = 2[(p1 - p0) + t (p0 - 2 p1 + p2)]
    for (int axis = 0; axis < 2; ++axis) {
      auto c = [&](int i) { return axis == 0 ? p[i].x : p[i].y; };
      // Zero means the coordinate runs linearly in t and cannot turn. For y values 0, 10, 0 it is
      // -20, so t = -10 / -20 = 0.5 and the box reaches y = 5, not the control point's 10.
      const double den = c(0) - 2 * c(1) + c(2);
      if (den != 0) {
        const double t = (c(0) - c(1)) / den;
        if (t > 0 && t < 1) at(t);
      }
    }
  } else if (degree == 3) {
    for (int axis = 0; axis < 2; ++axis) {
      auto c = [&](int i) { return axis == 0 ? p[i].x : p[i].y; };
      // B'(t)/3 = a t^2 + b t + c with the differences of the control points
      const double d0 = c(1) - c(0), d1 = c(2) - c(1), d2 = c(3) - c(2);
      unit_roots(d0 - 2 * d1 + d2, 2 * (d1 - d0), d0, at);
    }
  }
}

// Works on a copy, so the piece keeps the degree and colour of the edge.
Edge Edge::segment(double t0, double t1) const {
  // Blossoms of the control polygon give the sub-curve's control points.
  Edge e = *this;
  if (degree == 1) {
    e.p = {point(t0), point(t1), Vec2{}, Vec2{}};
  } else if (degree == 2) {
    auto blossom = [&](double u, double v) { return lerp(lerp(p[0], p[1], u), lerp(p[1], p[2], u), v); };
    // Mixing t0 and t1 gives the middle control point; for the range 0 to 1 the three results are
    // p0, p1 and p2 again.
    e.p = {blossom(t0, t0), blossom(t0, t1), blossom(t1, t1), Vec2{}};
  } else {
    auto blossom = [&](double u, double v, double w) {
      const Vec2 a = lerp(p[0], p[1], u), b = lerp(p[1], p[2], u), c = lerp(p[2], p[3], u);
      return lerp(lerp(a, b, v), lerp(b, c, v), w);
    };
    e.p = {blossom(t0, t0, t0), blossom(t0, t0, t1), blossom(t0, t1, t1), blossom(t1, t1, t1)};
  }
  return e;
}

std::array<Edge, 3> Edge::split_in_thirds() const {
  // Neighbouring pieces compute their shared point from the same parameter, so they join without a
  // gap.
  return {segment(0, 1.0 / 3), segment(1.0 / 3, 2.0 / 3), segment(2.0 / 3, 1)};
}

Bounds Shape::bounds() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Inverted infinities let the first included point set all four sides. A shape without edges
  // keeps them, and place_shape then refuses it as non-finite.
  Bounds b{inf, inf, -inf, -inf};
  for (const Contour& c : contours)
    for (const Edge& e : c.edges) e.extend_bounds(b);
  return b;
}

bool Shape::empty() const {
  // Contours that hold no edges do not count as content.
  return std::none_of(contours.begin(), contours.end(), [](const Contour& c) { return !c.edges.empty(); });
}

void Shape::transform(Vec2 origin, double scale) {
  for (Contour& c : contours)
    for (Edge& e : c.edges)
      for (Vec2& q : e.p) q = scale * (q - origin);
}

}  // namespace quarn::render::mtsdf
