/*
 * Strips text: trimming returns a view into the caller's characters, digit filtering a new string,
 * so "1,920 px" gives "1920".
 */
#include "quarn/ui/settings_ui/value_text.hpp"

namespace quarn::ui {

std::string_view trim_end_char(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::string ascii_digits_only(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

}  // namespace quarn::ui
