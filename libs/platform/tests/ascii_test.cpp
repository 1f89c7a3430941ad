/*
 * Checks ASCII lowercasing, and the comparison built on it, under a Turkish locale and at compile
 * time.
 */
#include "quarn/platform/ascii.hpp"

#include <clocale>

#include <gtest/gtest.h>

using quarn::platform::ascii_lower;
using quarn::platform::equals_ascii_lower;

TEST(AsciiLower, FoldsOnlyAsciiLettersWhateverTheLocale) {
  // A Turkish locale, where installed, folds "I" to a dotless i in the C functions.
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because the next setlocale call may overwrite the string this one returned.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "tr_TR.UTF-8");
  struct Case {
    std::string_view in, out;
  };
  // The inputs include the direct neighbours of A, Z, a and z in ASCII, and bytes above 127 that
  // must pass unchanged. The explicit lengths keep the embedded zero byte.
  for (const Case& c : {Case{"MP4", "mp4"}, Case{"INFO", "info"}, Case{"Matroska-Az09_@[`{", "matroska-az09_@[`{"},
                        Case{"\xC4\xB0Z", "\xC4\xB0z"}, Case{"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"}, Case{"", ""},
                        Case{std::string_view("A\0B", 3), std::string_view("a\0b", 3)}}) {
    EXPECT_EQ(ascii_lower(c.in), c.out) << c.in;
    EXPECT_TRUE(equals_ascii_lower(c.in, c.out)) << c.in;
  }
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_FALSE(equals_ascii_lower("MP4", "mp"));
  EXPECT_FALSE(equals_ascii_lower("mp4", "MP4"));
  static_assert(ascii_lower('Q') == 'q' && ascii_lower('\xC9') == '\xC9');
}
