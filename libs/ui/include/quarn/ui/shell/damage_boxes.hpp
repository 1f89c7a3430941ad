#pragma once
// Boxes covering a frame's changed tiles with few pixels to spare. Every box is one
// more pass of the frame's triangles through the rasteriser, and every pixel inside
// one is drawn: changes far apart (a preview picture, a playhead, a level meter) each
// get a box of their own, where one box around them all would redraw most of the
// window; changes close together share one.

#include <cstddef>
#include <span>
#include <vector>

#include "quarn/ui/paint/region_key.hpp"

namespace quarn::ui {

// The tiles of a framebuffer, `tile` pixels a side, in rows from the top; the last
// column and row may reach past `framebuffer`.
struct TileGrid {
  int columns = 0, rows = 0, tile = 0;
  PixelBox framebuffer;
};

// Boxes (rows from the bottom, within the framebuffer) holding every tile marked in
// `changed` (row by row from the top), merged by merge_boxes; none when none is.
[[nodiscard]] std::vector<PixelBox> changed_tile_boxes(const std::vector<bool>& changed, const TileGrid& grid,
                                                       std::size_t most, long long slack);

// Merges the two boxes whose shared box adds the fewest pixels to theirs, again and
// again, while more than `most` are left or a merge adds at most `slack` pixels.
void merge_boxes(std::vector<PixelBox>& boxes, std::size_t most, long long slack);

// The smallest box holding all of them; empty for none.
[[nodiscard]] PixelBox boxes_bounds(std::span<const PixelBox> boxes) noexcept;
// Their pixels added up, those where two overlap counted twice.
[[nodiscard]] long long boxes_area(std::span<const PixelBox> boxes) noexcept;

}  // namespace quarn::ui
