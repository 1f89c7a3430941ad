// The status bar's export row: bar text, fill and the time-left estimate.
#include "quarn/ui/app/export_row.hpp"

#include <gtest/gtest.h>

namespace quarn::ui {
namespace {

using std::chrono::seconds;

TEST(ExportRow, BarTextFillAndEstimate) {
  struct Case {
    std::uint64_t done, total;
    std::chrono::nanoseconds elapsed;
    float fraction;
    const char* bar;
    // Empty when no estimate is expected, unlike a finished export's "ETA 0s".
    std::optional<std::string> eta;
  };
  // 8 done in 4 s is 0.5 s each, so the 92 left take 46 s; with 7 done no estimate is expected. A
  // zero total must give fraction 0 rather than NaN.
  const Case cases[] = {
      {8, 100, seconds(4), 0.08f, "8/100", "ETA 46s"},
      {7, 100, seconds(4), 0.07f, "7/100", std::nullopt},
      {0, 0, seconds(0), 0.0f, "0/0", std::nullopt},
      {100, 100, seconds(10), 1.0f, "100/100", "ETA 0s"},
  };
  for (const Case& c : cases) {
    const auto row = export_row_texts({c.done, c.total, c.elapsed});
    // The bar text tells which case failed.
    EXPECT_FLOAT_EQ(row.fraction, c.fraction) << c.bar;
    EXPECT_EQ(row.bar, c.bar);
    EXPECT_EQ(row.eta, c.eta) << c.bar;
  }
}

}  // namespace
}  // namespace quarn::ui
