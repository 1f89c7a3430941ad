// The window's rectangle while it follows the pointer without a window manager.
#include "quarn/platform/window_drag.hpp"

#include <gtest/gtest.h>

namespace {

using quarn::platform::dragged_rect;
using quarn::platform::WindowRect;

TEST(WindowDrag, EachGripMovesOnlyItsOwnEdgesAndStopsAtTheMinimum) {
  // The right edge is at 100 + 1440 = 1540 and the bottom at 50 + 900 = 950; grips on the west or
  // north side must keep these fixed.
  const WindowRect start{100, 50, 1440, 900};
  struct Case {
    const char* name;
    // No direction moves the whole rectangle; 0 to 7 pick the edge or corner named in each row.
    std::optional<int> direction;
    int dx, dy;
    WindowRect want;
  } cases[] = {
      {"move", std::nullopt, -60, 40, {40, 90, 1440, 900}},
      {"north", 0, 30, 20, {100, 70, 1440, 880}},
      {"south", 1, 30, -50, {100, 50, 1440, 850}},
      {"east", 2, -100, 20, {100, 50, 1340, 900}},
      {"west", 3, 40, 20, {140, 50, 1400, 900}},
      {"north-east", 4, 10, -10, {100, 40, 1450, 910}},
      {"south-east", 5, -100, -50, {100, 50, 1340, 850}},
      {"north-west", 6, -10, -10, {90, 40, 1450, 910}},
      {"south-west", 7, 10, 10, {110, 50, 1430, 910}},
      // Past the minimum the far edge stays where it was.
      {"east below the minimum", 2, -1000, 0, {100, 50, 900, 900}},
      {"west below the minimum", 3, 1000, 0, {640, 50, 900, 900}},
      {"north below the minimum", 0, 0, 800, {100, 350, 1440, 600}},
      {"south-west below both", 7, 2000, -2000, {640, 50, 900, 600}},
  };
  // All rows share the minimum 900 x 600. West by 1000 would leave a width of 440, so it stops at
  // 900 and x at 1540 - 900 = 640.
  for (const Case& c : cases) {
    EXPECT_EQ(dragged_rect(start, c.direction, c.dx, c.dy, 900, 600), c.want) << c.name;
  }
}

// A minimum of 0 acts as 1. From the north-west, the far corner stays at (10, 10), so the origin
// stops at 9.
TEST(WindowDrag, AMissingMinimumStillKeepsOnePixel) {
  EXPECT_EQ(dragged_rect({0, 0, 10, 10}, 5, -50, -50, 0, 0), (WindowRect{0, 0, 1, 1}));
  EXPECT_EQ(dragged_rect({0, 0, 10, 10}, 6, 50, 50, 0, 0), (WindowRect{9, 9, 1, 1}));
}

}  // namespace
