#pragma once
// A glyph outline as closed contours of line, conic and cubic edges in bitmap pixel
// coordinates (y upwards), each edge carrying the channels it contributes to.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quarn::render::mtsdf {

struct Vec2 {
  double x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(double s, Vec2 a) { return {s * a.x, s * a.y}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline Vec2 normalize(Vec2 a) {
  const double l = length(a);
  return l > 0 ? Vec2{a.x / l, a.y / l} : Vec2{0, 1};
}

// Bit set of R = 1, G = 2, B = 4.
enum Channel : std::uint8_t { kRed = 1, kGreen = 2, kBlue = 4, kYellow = 3, kMagenta = 5, kCyan = 6, kWhite = 7 };

struct Bounds {
  double left = 0, bottom = 0, right = 0, top = 0;
  void include(Vec2 p);
};

struct Edge {
  int degree = 1;  // 1 line, 2 conic, 3 cubic; p[0..degree] are its control points
  std::array<Vec2, 4> p{};
  std::uint8_t color = kWhite;

  [[nodiscard]] Vec2 point(double t) const;
  [[nodiscard]] Vec2 direction(double t) const;
  // Direction leaving the start and arriving at the end, never zero for a
  // non-degenerate edge (coincident control points fall back to the next one).
  [[nodiscard]] Vec2 start_direction() const;
  [[nodiscard]] Vec2 end_direction() const;
  // The exact extent of the curve, extrema included.
  void extend_bounds(Bounds& b) const;
  // Splits into three edges of the same degree at t = 1/3 and 2/3.
  [[nodiscard]] std::array<Edge, 3> split_in_thirds() const;
  // The part of the edge between t0 and t1, of the same degree.
  [[nodiscard]] Edge segment(double t0, double t1) const;
};

struct Contour {
  std::vector<Edge> edges;
};

struct Shape {
  std::vector<Contour> contours;
  [[nodiscard]] Bounds bounds() const;
  [[nodiscard]] bool empty() const;
  // Multiplies every point by `scale` after subtracting `origin`.
  void transform(Vec2 origin, double scale);
};

}  // namespace quarn::render::mtsdf
