#pragma once
// Variable fonts keep overlapping contours (Inter Black's stems cross its bowls):
// the parts of edges that lie inside filled space would draw false outlines and
// holes, so only the parts that separate filled from empty space are kept.

#include "text/mtsdf/shape.hpp"

namespace quarn::render::mtsdf {

// The boundary parts of every edge, contour by contour in order; a contour whose
// parts no longer join has gaps where the overlap was cut. Returns the shape
// unchanged when nothing would be left.
[[nodiscard]] Shape boundary_pieces(const Shape& shape);

}  // namespace quarn::render::mtsdf
