#pragma once
// The non-zero winding rule on a shape's edges.

#include <vector>

#include "text/mtsdf/shape.hpp"

namespace quarn::render::mtsdf {

struct Crossing {
  double x;
  int dir;  // +1 where the edge runs upwards
};

struct BoxedEdge {
  const Edge* edge;
  Bounds box;
};

// Where the horizontal line at `y` crosses the edge. Ends count half-open (upwards
// at the start, downwards at the end) so a shared vertex counts once and an
// extremum at a vertex not at all.
void row_crossings(const Edge& e, double y, std::vector<Crossing>& out);

// The winding number at `p`: the signed crossings left of it.
int winding_number(const std::vector<BoxedEdge>& edges, Vec2 p, std::vector<Crossing>& scratch);

}  // namespace quarn::render::mtsdf
