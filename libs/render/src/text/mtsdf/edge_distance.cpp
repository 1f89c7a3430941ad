/*
 * Finds the point of an edge nearest to a given point and the signed distance to it. edge_distance
 * measures both ends first, then the interior candidates: a projection for lines, the roots of a
 * cubic for quadratic curves and Newton steps for cubic ones. pseudo_distance takes that result
 * and swaps in the end tangent's distance where it applies.
 */
#include "text/mtsdf/edge_distance.hpp"

#include <cmath>
#include <numbers>

namespace quarn::render::mtsdf {

namespace {

int solve_quadratic(double out[2], double a, double b, double c) {
  // When a is negligible next to b, dividing by it would give a useless huge root, so the equation
  // is treated as linear.
  if (a == 0 || std::fabs(b) > 1e12 * std::fabs(a)) {
    if (b == 0) return c == 0 ? -1 : 0;
    out[0] = -c / b;
    return 1;
  }
  double disc = b * b - 4 * a * c;
  if (disc > 0) {
    disc = std::sqrt(disc);
    out[0] = (-b + disc) / (2 * a);
    out[1] = (-b - disc) / (2 * a);
    return 2;
  }
  if (disc == 0) {
    out[0] = -b / (2 * a);
    return 1;
  }
  return 0;
}

// Solves x^3 + ax^2 + bx + c. Substituting x = y - a/3 removes the square term, which is why each
// root ends in - a after the division below. For -6, 11, -6, q is 1/3 and r is 0, which gives the
// roots 1, 3 and 2.
int solve_cubic_normed(double out[3], double a, double b, double c) {
  const double a2 = a * a;
  double q = (a2 - 3 * b) / 9;
  const double r = (a * (2 * a2 - 9 * b) + 27 * c) / 54;
  const double r2 = r * r, q3 = q * q * q;
  a /= 3;
  if (r2 < q3) {
    double t = r / std::sqrt(q3);
    // Rounding can push the ratio just past 1 or -1, where acos returns NaN.
    t = std::acos(t < -1 ? -1 : t > 1 ? 1 : t);
    q = -2 * std::sqrt(q);
    out[0] = q * std::cos(t / 3) - a;
    out[1] = q * std::cos((t + 2 * std::numbers::pi) / 3) - a;
    out[2] = q * std::cos((t - 2 * std::numbers::pi) / 3) - a;
    return 3;
  }
  // Adding magnitudes avoids cancellation; the sign is put back afterwards.
  double u = -std::cbrt(std::fabs(r) + std::sqrt(r2 - q3));
  if (r < 0) u = -u;
  const double v = u == 0 ? 0 : q / u;
  out[0] = (u + v) - a;
  out[1] = -0.5 * (u + v) - a;
  const double im = 0.5 * std::sqrt(3.0) * (u - v);
  // Without an imaginary part the other two roots coincide and out[1] is real. Otherwise the count
  // of 1 keeps callers from reading it.
  return std::fabs(im) < 1e-14 ? 2 : 1;
}

// Zero counts as positive, so a point straight beyond an end keeps its distance instead of getting
// 0.
double sign_of(double v) { return v < 0 ? -1 : 1; }

EdgeDistance at_param(const Edge& e, Vec2 p, double t) {
  const Vec2 q = e.point(t);
  const Vec2 dir = e.direction(t);
  const Vec2 to = p - q;
  const double d = length(to);
  const double c = cross(dir, to);
  const double dl = length(dir);
  const double slant = d > 0 && dl > 0 ? std::fabs(dot(dir, to)) / (dl * d) : 0;
  return {sign_of(c) * d, slant, t};
}

}  // namespace

int solve_cubic(double out[3], double a, double b, double c, double d) {
  if (a != 0) {
    const double bn = b / a;
    if (std::fabs(bn) < 1e6) return solve_cubic_normed(out, bn, c / a, d / a);
  }
  return solve_quadratic(out, b, c, d);
}

EdgeDistance edge_distance(const Edge& e, Vec2 p) {
  EdgeDistance best = at_param(e, p, 0);
  const EdgeDistance end = at_param(e, p, 1);
  if (end.closer_than(best)) best = end;
  auto consider = [&](double t) {
    // Phrased as a negation so that NaN is rejected too; the ends were already measured above.
    if (!(t > 0 && t < 1)) return;
    const EdgeDistance d = at_param(e, p, t);
    if (d.closer_than(best)) best = d;
  };
  if (e.degree == 1) {
    const Vec2 ab = e.p[1] - e.p[0];
    const double len2 = dot(ab, ab);
    // From (0, 0) to (10, 0) with the point (3, 4), t is 30 / 100 = 0.3 and the distance is +4.
    if (len2 > 0) consider(dot(p - e.p[0], ab) / len2);
  } else if (e.degree == 2) {
    // The curve is p0 + 2t ab + t^2 br. The cubic's roots are where the way to the point is
    // perpendicular to the curve.
    const Vec2 qa = e.p[0] - p, ab = e.p[1] - e.p[0], br = e.p[2] - e.p[1] - ab;
    double t[3];
    const int n = solve_cubic(t, dot(br, br), 3 * dot(ab, br), 2 * dot(ab, ab) + dot(qa, br), dot(qa, ab));
    for (int i = 0; i < n; ++i) consider(t[i]);
  } else {
    // Newton's method on the squared distance from evenly spread starts.
    constexpr int kStarts = 4, kSteps = 4;
    const Vec2 ab = e.p[1] - e.p[0], br = e.p[2] - e.p[1] - ab, as = (e.p[3] - e.p[2]) - (e.p[2] - e.p[1]) - br;
    for (int i = 0; i <= kStarts; ++i) {
      double t = double(i) / kStarts;
      for (int step = 0; step < kSteps; ++step) {
        const Vec2 qe = e.point(t) - p;
        // d1 and d2 are the curve's first and second derivatives, from which the Newton step on
        // the squared distance is formed.
        const Vec2 d1 = 3.0 * (ab + 2 * t * br + t * t * as);
        const Vec2 d2 = 6.0 * (br + t * as);
        const double den = dot(d1, d1) + dot(qe, d2);
        if (den == 0) break;
        t -= dot(qe, d1) / den;
        // Once outside the range the start is given up: consider refuses this t.
        if (!(t > 0 && t < 1)) break;
      }
      consider(t);
    }
  }
  return best;
}

// d must come from edge_distance for the same edge and point. For the edge (0, 0) to (10, 0) and
// the point (13, 4), the true distance is 5 but the tangent line is only 4 away, so 4 is returned.
double pseudo_distance(const Edge& e, const EdgeDistance& d, Vec2 p) {
  if (d.t <= 0) {
    const Vec2 dir = normalize(e.start_direction());
    const Vec2 aq = p - e.p[0];
    if (dot(aq, dir) < 0) {
      const double pd = cross(dir, aq);
      if (std::fabs(pd) <= std::fabs(d.distance)) return pd;
    }
  } else if (d.t >= 1) {
    const Vec2 dir = normalize(e.end_direction());
    const Vec2 bq = p - e.p[e.degree];
    if (dot(bq, dir) > 0) {
      const double pd = cross(dir, bq);
      if (std::fabs(pd) <= std::fabs(d.distance)) return pd;
    }
  }
  return d.distance;
}

}  // namespace quarn::render::mtsdf
