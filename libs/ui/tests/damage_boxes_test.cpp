// Boxes from a frame's changed tiles: every changed tile in a box, no more boxes than
// allowed, changes far apart in boxes of their own and close ones sharing one.
#include "quarn/ui/shell/damage_boxes.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::ui {
namespace {

constexpr int kTile = 32;
// 20 x 12 tiles over a 630 x 380 framebuffer: the last column and row are cut.
const TileGrid kGrid{20, 12, kTile, PixelBox{0, 0, 630, 380}};
constexpr long long kSlack = 4LL * kTile * kTile;

// Tiles by column and row from the top.
std::vector<bool> marked(std::initializer_list<std::pair<int, int>> tiles) {
  std::vector<bool> changed(std::size_t(kGrid.columns * kGrid.rows), false);
  for (const auto& [c, r] : tiles) changed[std::size_t(r * kGrid.columns + c)] = true;
  return changed;
}

// Where the tile lies in the framebuffer, rows from the bottom.
PixelBox tile_box(int c, int r) {
  return box_intersection({c * kTile, kGrid.framebuffer.height - (r + 1) * kTile, kTile, kTile}, kGrid.framebuffer);
}

::testing::AssertionResult covers(const std::vector<PixelBox>& boxes, const std::vector<bool>& changed) {
  for (int r = 0; r < kGrid.rows; ++r) {
    for (int c = 0; c < kGrid.columns; ++c) {
      if (!changed[std::size_t(r * kGrid.columns + c)]) continue;
      const PixelBox t = tile_box(c, r);
      bool in = false;
      for (const PixelBox& b : boxes) in = in || box_intersection(b, t) == t;
      if (!in) return ::testing::AssertionFailure() << "tile (" << c << ", " << r << ") is in no box";
    }
  }
  for (const PixelBox& b : boxes)
    if (!(box_intersection(b, kGrid.framebuffer) == b) || b.empty())
      return ::testing::AssertionFailure() << "a box lies outside the framebuffer or is empty";
  return ::testing::AssertionSuccess();
}

TEST(DamageBoxes, TilesGiveFewBoxesHoldingAllOfThem) {
  struct Case {
    const char* what;
    std::vector<bool> changed;
    std::size_t boxes;
  };
  const Case cases[] = {
      {"nothing changed", marked({}), 0},
      {"one tile", marked({{3, 4}}), 1},
      {"touching at a corner", marked({{3, 4}, {4, 5}}), 1},
      {"a tile apart: sharing costs less than the slack", marked({{3, 4}, {5, 4}}), 1},
      {"far apart", marked({{0, 0}, {19, 11}}), 2},
      {"a picture, a playhead and a meter",
       marked({{2, 1}, {3, 1}, {2, 2}, {3, 2}, {12, 6}, {12, 7}, {12, 8}, {12, 9}, {19, 0}}), 3},
      {"a picture with a playhead's column touching it from below",
       marked({{2, 1}, {3, 1}, {4, 1}, {5, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}}), 2},
      {"six apart, at most four boxes", marked({{0, 0}, {6, 0}, {12, 0}, {0, 8}, {6, 8}, {12, 8}}), 4},
      {"the last, cut tile", marked({{19, 11}}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<PixelBox> boxes = changed_tile_boxes(c.changed, kGrid, 4, kSlack);
    EXPECT_EQ(boxes.size(), c.boxes);
    EXPECT_TRUE(covers(boxes, c.changed));
  }
  // The tile cut by the framebuffer's edge gives a box cut the same way.
  EXPECT_EQ(changed_tile_boxes(marked({{19, 11}}), kGrid, 4, kSlack), std::vector<PixelBox>{tile_box(19, 11)});
}

TEST(DamageBoxes, ScatteredChangesAreOneBox) {
  // Every other tile of every other row of a 1920 x 1080 framebuffer: far more groups
  // than are worth tracing.
  const TileGrid grid{60, 34, kTile, PixelBox{0, 0, 1920, 1080}};
  std::vector<bool> changed(std::size_t(grid.columns * grid.rows), false);
  for (int r = 1; r < grid.rows - 1; r += 2)
    for (int c = 1; c < grid.columns - 1; c += 2) changed[std::size_t(r * grid.columns + c)] = true;
  const std::vector<PixelBox> boxes = changed_tile_boxes(changed, grid, 4, kSlack);
  EXPECT_EQ(boxes, (std::vector<PixelBox>{{kTile, kTile * 2 - 8, kTile * 57, kTile * 31}}))
      << "the box around them all: columns 1 to 57, rows 1 to 31 from the top";
  // A grid the tiles do not fit is drawn whole.
  EXPECT_EQ(changed_tile_boxes(std::vector<bool>(3, true), kGrid, 4, kSlack), std::vector<PixelBox>{kGrid.framebuffer});
}

TEST(DamageBoxes, RandomTilesAreAllCoveredWithinTheLimit) {
  std::mt19937 random(1218);
  for (int round = 0; round < 300; ++round) {
    std::vector<bool> changed(std::size_t(kGrid.columns * kGrid.rows), false);
    const int n = std::uniform_int_distribution<int>(1, 40)(random);
    for (int i = 0; i < n; ++i)
      changed[std::uniform_int_distribution<std::size_t>(0, changed.size() - 1)(random)] = true;
    const std::size_t most = std::uniform_int_distribution<std::size_t>(1, 6)(random);
    const std::vector<PixelBox> boxes = changed_tile_boxes(changed, kGrid, most, kSlack);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_GE(boxes.size(), 1u);
    EXPECT_LE(boxes.size(), most);
    EXPECT_TRUE(covers(boxes, changed));
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(DamageBoxes, MergingJoinsTheCheapestPairAndDropsEmptyBoxes) {
  std::vector<PixelBox> boxes{{0, 0, 10, 10}, {}, {500, 0, 10, 10}, {20, 0, 10, 10}};
  merge_boxes(boxes, 4, 0);
  EXPECT_EQ(boxes.size(), 3u) << "nothing joins for free, and the empty box goes";
  merge_boxes(boxes, 2, 0);
  EXPECT_EQ(boxes, (std::vector<PixelBox>{{0, 0, 30, 10}, {500, 0, 10, 10}}));
  merge_boxes(boxes, 0, 0);
  EXPECT_EQ(boxes, (std::vector<PixelBox>{{0, 0, 510, 10}})) << "no limit below one box";
  // A box inside another joins it at no cost.
  boxes = {{0, 0, 100, 100}, {10, 10, 5, 5}};
  merge_boxes(boxes, 4, 0);
  EXPECT_EQ(boxes, (std::vector<PixelBox>{{0, 0, 100, 100}}));
  EXPECT_EQ(boxes_area(std::vector<PixelBox>{{0, 0, 10, 10}, {5, 5, 10, 10}}), 200);
  EXPECT_EQ(boxes_bounds(std::vector<PixelBox>{{0, 0, 10, 10}, {5, 5, 10, 10}}), (PixelBox{0, 0, 15, 15}));
  EXPECT_TRUE(boxes_bounds(std::vector<PixelBox>{}).empty());
}

}  // namespace
}  // namespace quarn::ui
