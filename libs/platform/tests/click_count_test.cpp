// Click counts on the display server's press times.
#include "quarn/platform/click_count.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarn::platform::ClickCounter;

struct Press {
  std::uint32_t button, ms;
  int x, y;
};

// The limits are inclusive: 500 ms apart still counts and 501 does not. The radius holds for each
// axis alone, so a move from (10, 10) to (16, 4) is 6 on both and counts, though it is over 8 in a
// straight line. Across the wrap, 0x20 - 0xFFFFFFC0 is 0x60 in 32 bits, or 96 ms.
TEST(ClickCount, PressesCloseInTimeAndPlaceMakeOneClick) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<int> counts;
  } cases[] = {
      {"a single press", {{1, 1000, 10, 10}}, {1}},
      {"a double click", {{1, 1000, 10, 10}, {1, 1100, 10, 10}}, {1, 2}},
      {"a triple click", {{1, 1000, 10, 10}, {1, 1100, 11, 9}, {1, 1200, 12, 8}}, {1, 2, 3}},
      {"at the limit", {{1, 1000, 10, 10}, {1, 1500, 10, 10}}, {1, 2}},
      {"past the limit", {{1, 1000, 10, 10}, {1, 1501, 10, 10}}, {1, 1}},
      {"moved past the radius", {{1, 1000, 10, 10}, {1, 1100, 17, 10}}, {1, 1}},
      {"moved to the radius", {{1, 1000, 10, 10}, {1, 1100, 16, 4}}, {1, 2}},
      {"another button", {{1, 1000, 10, 10}, {3, 1100, 10, 10}, {1, 1200, 10, 10}}, {1, 1, 1}},
      // The server's clock is 32 bits of milliseconds and wraps after 49 days.
      {"across the clock's wrap", {{1, 0xFFFFFFC0u, 10, 10}, {1, 0x20u, 10, 10}}, {1, 2}},
      {"a long pause starts again", {{1, 1000, 10, 10}, {1, 1100, 10, 10}, {1, 9000, 10, 10}}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    // A fresh counter for each case, so no earlier press carries over.
    ClickCounter counter(500, 6);
    for (std::size_t i = 0; i < c.presses.size(); ++i) {
      const Press& p = c.presses[i];
      EXPECT_EQ(counter.press(p.button, p.ms, p.x, p.y), c.counts[i]) << c.name << ", press " << i;
    }
  }
}

TEST(ClickCount, TheCountStopsAt255) {
  ClickCounter counter(500, 6);
  int last = 0;
  // The presses span 2990 ms, so the 500 ms must run from the previous press, not the first.
  for (std::uint32_t i = 0; i < 300; ++i) last = counter.press(1, 1000 + i * 10, 0, 0);
  EXPECT_EQ(last, 255);
}

}  // namespace
