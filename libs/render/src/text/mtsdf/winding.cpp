// Crossings of a horizontal line with the edges: the non-zero fill rule per row of
// pixels, and at single points for telling boundary edges from overlapped ones.
#include "text/mtsdf/winding.hpp"

#include "text/mtsdf/edge_distance.hpp"

namespace quarn::render::mtsdf {

// Where the horizontal line at `y` crosses the edge, with the edge's vertical
// direction. Ends count half-open (upwards at the start, downwards at the end) so a
// shared vertex counts once and an extremum at a vertex not at all.
void row_crossings(const Edge& e, double y, std::vector<Crossing>& out) {
  const double y0 = e.p[0].y, y1 = e.p[e.degree].y;
  if (e.degree == 1) {
    if ((y0 <= y && y < y1) || (y1 <= y && y < y0)) {
      const double t = (y - y0) / (y1 - y0);
      out.push_back({e.p[0].x + t * (e.p[1].x - e.p[0].x), y1 > y0 ? 1 : -1});
    }
    return;
  }
  double c[4];
  double roots[3];
  int n;
  if (e.degree == 2) {
    c[0] = y0 - 2 * e.p[1].y + e.p[2].y;
    c[1] = 2 * (e.p[1].y - y0);
    c[2] = y0 - y;
    n = solve_cubic(roots, 0, c[0], c[1], c[2]);
  } else {
    const double p0 = y0, p1 = e.p[1].y, p2 = e.p[2].y, p3 = e.p[3].y;
    n = solve_cubic(roots, -p0 + 3 * p1 - 3 * p2 + p3, 3 * p0 - 6 * p1 + 3 * p2, -3 * p0 + 3 * p1, p0 - y);
  }
  for (int i = 0; i < n; ++i) {
    const double t = roots[i];
    if (!(t > 0 && t < 1)) continue;
    // A root at an end that lies exactly on the line is the end's, handled below.
    if ((y0 == y && t < 1e-7) || (y1 == y && t > 1 - 1e-7)) continue;
    const double dy = e.direction(t).y;
    if (dy == 0) continue;
    out.push_back({e.point(t).x, dy > 0 ? 1 : -1});
  }
  // At an end on the line, the way the curve leaves (or arrives) vertically is
  // the sign of the first control point off the line: a horizontal tangent there
  // still crosses when the curve bends away.
  if (y0 == y) {
    for (int i = 1; i <= e.degree; ++i)
      if (e.p[i].y != y0) {
        if (e.p[i].y > y0) out.push_back({e.p[0].x, 1});
        break;
      }
  }
  if (y1 == y) {
    for (int i = e.degree - 1; i >= 0; --i)
      if (e.p[i].y != y1) {
        if (e.p[i].y > y1) out.push_back({e.p[e.degree].x, -1});
        break;
      }
  }
}

int winding_number(const std::vector<BoxedEdge>& edges, Vec2 p, std::vector<Crossing>& scratch) {
  scratch.clear();
  for (const BoxedEdge& e : edges)
    if (e.box.bottom <= p.y && p.y <= e.box.top && e.box.left < p.x) row_crossings(*e.edge, p.y, scratch);
  int w = 0;
  for (const Crossing& c : scratch)
    if (c.x < p.x) w += c.dir;
  return w;
}

}  // namespace quarn::render::mtsdf
