#include "quarn/ui/shell/damage_boxes.hpp"

#include <algorithm>
#include <limits>

namespace quarn::ui {

namespace {

// Past this many spans a frame is one box: merging them would cost more than the
// pixels it saves, and changes that scattered are spread over most of the window.
constexpr std::size_t kMostSpans = 64;

long long area(const PixelBox& b) noexcept {
  return b.empty() ? 0 : static_cast<long long>(b.width) * static_cast<long long>(b.height);
}

// Tiles first to last, inclusive, of a box of changed tiles.
struct TileSpan {
  int c0, r0, c1, r1;
};

PixelBox box_of(const TileSpan& s, const TileGrid& g) noexcept {
  // Tile rows count from the top; the box's rows from the bottom.
  const PixelBox b{s.c0 * g.tile, g.framebuffer.height - (s.r1 + 1) * g.tile, (s.c1 - s.c0 + 1) * g.tile,
                   (s.r1 - s.r0 + 1) * g.tile};
  return box_intersection(b, g.framebuffer);
}

}  // namespace

PixelBox boxes_bounds(std::span<const PixelBox> boxes) noexcept {
  PixelBox all;
  for (const PixelBox& b : boxes) all = box_union(all, b);
  return all;
}

long long boxes_area(std::span<const PixelBox> boxes) noexcept {
  long long sum = 0;
  for (const PixelBox& b : boxes) sum += area(b);
  return sum;
}

void merge_boxes(std::vector<PixelBox>& boxes, std::size_t most, long long slack) {
  std::erase_if(boxes, [](const PixelBox& b) { return b.empty(); });
  const std::size_t floor = most == 0 ? 1 : most;
  while (boxes.size() > 1) {
    std::size_t a = 0, b = 0;
    long long least = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        const long long added = area(box_union(boxes[i], boxes[j])) - area(boxes[i]) - area(boxes[j]);
        if (added < least) {
          least = added;
          a = i;
          b = j;
        }
      }
    }
    if (boxes.size() <= floor && least > slack) break;
    boxes[a] = box_union(boxes[a], boxes[b]);
    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(b));
  }
}

std::vector<PixelBox> changed_tile_boxes(const std::vector<bool>& changed, const TileGrid& g, std::size_t most,
                                         long long slack) {
  if (changed.size() != std::size_t(g.columns) * std::size_t(g.rows)) return {g.framebuffer};
  // Runs of changed tiles along each row, a run under one of the same columns in the
  // row above making that one taller: a picture with a playhead's column under it
  // gives two spans, not one around both.
  std::vector<TileSpan> spans, open, next_open;
  bool too_many = false;
  for (int r = 0; r < g.rows && !too_many; ++r) {
    next_open.clear();
    for (int c = 0; c < g.columns; ++c) {
      if (!changed[std::size_t(r) * std::size_t(g.columns) + std::size_t(c)]) continue;
      const int c0 = c;
      while (c + 1 < g.columns && changed[std::size_t(r) * std::size_t(g.columns) + std::size_t(c + 1)]) ++c;
      const auto above = std::ranges::find_if(open, [&](const TileSpan& s) { return s.c0 == c0 && s.c1 == c; });
      if (above != open.end()) {
        next_open.push_back({c0, above->r0, c, r});
        open.erase(above);
      } else {
        next_open.push_back({c0, r, c, r});
      }
    }
    spans.insert(spans.end(), open.begin(), open.end());
    std::swap(open, next_open);
    too_many = spans.size() + open.size() > kMostSpans;
  }
  spans.insert(spans.end(), open.begin(), open.end());
  if (spans.empty()) return {};
  if (too_many) {
    TileSpan all{g.columns, g.rows, -1, -1};
    for (int r = 0; r < g.rows; ++r)
      for (int c = 0; c < g.columns; ++c)
        if (changed[std::size_t(r) * std::size_t(g.columns) + std::size_t(c)])
          all = {std::min(all.c0, c), std::min(all.r0, r), std::max(all.c1, c), std::max(all.r1, r)};
    return {box_of(all, g)};
  }
  std::vector<PixelBox> boxes;
  boxes.reserve(spans.size());
  for (const TileSpan& s : spans) boxes.push_back(box_of(s, g));
  merge_boxes(boxes, most, slack);
  return boxes;
}

}  // namespace quarn::ui
