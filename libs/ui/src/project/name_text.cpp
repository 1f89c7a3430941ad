/*
 * Cleans text for use in names: one function replaces characters outside a small ASCII set, the
 * other trims separators from both ends.
 */
#include "quarn/ui/project/name_text.hpp"

#include "quarn/platform/utf8.hpp"

namespace quarn::ui {
namespace {

bool kept_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::string sanitize_name_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = 1;
    (void)platform::decode_utf8(text, i, cp, n);
    // A multi-byte character gives one dash, not one per byte, so "a/é" becomes "a--".
    out.push_back(n == 1 && kept_char(text[i]) ? text[i] : '-');
    i += n;
  }
  return out;
}

// The result is a view into the caller's text, which must outlive it. Inner separators stay:
// "--a.b. " gives "a.b", and only dashes give an empty view.
std::string_view sanitize_char_filter(std::string_view text) {
  std::size_t begin = 0, end = 0;
  bool kept = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t n = 1;
    const bool ok = platform::decode_utf8(text, i, cp, n);
    const bool trimmed = ok && (cp == U'-' || cp == U'.' || platform::is_unicode_space(cp));
    if (!trimmed) {
      if (!kept) begin = i;
      kept = true;
      end = i + n;
    }
    i += n;
  }
  return kept ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace quarn::ui
