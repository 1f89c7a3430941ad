// File-name parts made from typed names and the settings rows' value texts.
#include "quarn/ui/project/name_text.hpp"

#include <gtest/gtest.h>

#include "quarn/ui/settings_ui/value_text.hpp"

namespace quarn::ui {
namespace {

TEST(NameText, FileStemsReplaceThenTrim) {
  struct Case {
    std::string_view in, chars, stem;
  };
  for (const Case c : {Case{"..R\xC3\xA9sum\xC3\xA9..", "..R-sum-..", "R-sum"},
                       Case{"My Project: final/cut", "My Project- final-cut", "My Project- final-cut"},
                       Case{"a/b\\c:d", "a-b-c-d", "a-b-c-d"}, Case{"\xE6\x97\xA5\xE6\x9C\xAC", "--", ""},
                       Case{" .-_x_-. ", " .-_x_-. ", "_x_"}}) {
    const std::string chars = sanitize_name_chars(c.in);
    EXPECT_EQ(chars, c.chars) << c.in;
    EXPECT_EQ(sanitize_char_filter(chars), c.stem) << c.in;
  }
  EXPECT_EQ(sanitize_char_filter("\xC2\xA0x\xE3\x80\x80"), "x");  // U+00A0 and U+3000
  // An ill-formed part is one character, however many bytes it has, and is never
  // trimmed.
  EXPECT_EQ(sanitize_name_chars("a\xE6\x97z\xFF"), "a-z-");
  EXPECT_EQ(sanitize_char_filter("\xE6\x97 x \xFF"), "\xE6\x97 x \xFF");
  EXPECT_EQ(sanitize_char_filter(" .- "), "");
  EXPECT_EQ(trim_end_char("1.5xx", 'x'), "1.5");
  EXPECT_EQ(trim_end_char("x1.5", 'x'), "x1.5");
  EXPECT_EQ(ascii_digits_only("25 GB"), "25");
  EXPECT_EQ(ascii_digits_only("1,000"), "1000");
  EXPECT_EQ(ascii_digits_only("-3"), "3");
}

}  // namespace
}  // namespace quarn::ui
