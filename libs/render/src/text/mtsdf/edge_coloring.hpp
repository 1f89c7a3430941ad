#pragma once
// Edge colouring: at every corner sharper than the threshold the channels change so
// that the two edges meeting there share exactly one channel, which keeps the
// corner sharp in the median of the three.

#include <vector>

#include "text/mtsdf/shape.hpp"

namespace quarn::render::mtsdf {

// Colours every edge (a contour with one corner is split into three colours, its
// edges split in thirds when there are fewer than three) and returns the corners.
std::vector<Vec2> color_edges(Shape& shape, double angle_threshold);

}  // namespace quarn::render::mtsdf
