/*
 * Checks the text form of log records and the conversion from milliseconds since 1970 to a UTC
 * date on which it rests. Fixed instants cover the line layout and the run log's file name, and a
 * walk over many years compares the conversion with a simple day count.
 */
#include <gtest/gtest.h>

#include "example_time.hpp"
#include "quarn/log/logger.hpp"

namespace quarn::log {
namespace {

using testing::kExampleMs;

TEST(LogLine, FormatMatchesTheTimeStampExample) {
  // Level names are padded to five characters, so `WARN` and `INFO` are followed by two spaces. An
  // empty message leaves the space after the colon, and a newline inside a message is kept.
  const struct {
    LogRecord record;
    const char* line;
  } cases[] = {
      {{Level::warn, "quarn_audio::output", "device lost", kExampleMs},
       "2024-01-31T12:34:56.789Z WARN  quarn_audio::output: device lost"},
      {{Level::info, "quarn", "x", 0}, "1970-01-01T00:00:00.000Z INFO  quarn: x"},
      {{Level::error, "quarn::panic", "boom", 951782400001ull},  // a leap day
       "2000-02-29T00:00:00.001Z ERROR quarn::panic: boom"},
      {{Level::debug, "t", "", 4102444799999ull}, "2099-12-31T23:59:59.999Z DEBUG t: "},
      {{Level::trace, "t", "two\nlines", 86400000ull}, "1970-01-02T00:00:00.000Z TRACE t: two\nlines"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(c.record), c.line);
  }
}

TEST(LogLine, CalendarConversion) {
  EXPECT_EQ(utc_datetime_from_ms(kExampleMs), (UtcDateTime{2024, 1, 31, 12, 34, 56, 789}));
  EXPECT_EQ(utc_datetime_from_ms(0), (UtcDateTime{1970, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(utc_datetime_from_ms(253402300799000ull), (UtcDateTime{9999, 12, 31, 23, 59, 59, 0}));
  // Day by day across a century leap rule and the end of a year, against day counting.
  std::int64_t days = 0;
  // The range takes in 2000, a leap year through the rule of 400, and 2100, which is not one.
  // `days` runs on across months and years without a reset.
  for (std::int64_t y = 1970; y < 2102; ++y) {
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const unsigned lengths[] = {31, leap ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (unsigned m = 1; m <= 12; ++m) {
      for (unsigned d = 1; d <= lengths[m - 1]; ++d, ++days) {
        // 3723004 ms is 1 h, 2 min, 3 s and 4 ms, so swapped time fields would show.
        const auto t = utc_datetime_from_ms(static_cast<std::uint64_t>(days) * 86400000ull + 3723004);
        ASSERT_EQ(t, (UtcDateTime{y, m, d, 1, 2, 3, 4})) << days;
      }
    }
  }
}

TEST(LogLine, RunLogName) {
  const std::string name = run_log_file_name(UtcDateTime{2024, 1, 31, 2, 4, 6, 789});
  EXPECT_TRUE(name.starts_with("run-20240131-020406-")) << name;
  // `run-`, eight date digits, a dash, six time digits and a dash make 20 characters. The process
  // id follows at once, so the 789 ms are not in the name.
  EXPECT_EQ(name.substr(20), std::to_string(getpid()) + ".log");
}

TEST(LogLine, LevelNames) {
  // The bare names carry no padding; the line format adds it.
  EXPECT_EQ(level_name(Level::error), "ERROR");
  EXPECT_EQ(level_name(Level::warn), "WARN");
  EXPECT_EQ(level_name(Level::info), "INFO");
  EXPECT_EQ(level_name(Level::debug), "DEBUG");
  EXPECT_EQ(level_name(Level::trace), "TRACE");
}

}  // namespace
}  // namespace quarn::log
