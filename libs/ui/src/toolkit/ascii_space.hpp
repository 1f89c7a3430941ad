#pragma once
// Typed names and searches lose the white space around them before they are compared.

#include <string_view>

namespace quarn::ui {

// The six characters std::isspace takes in the C locale, without its locale lookup.
[[nodiscard]] constexpr bool ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

[[nodiscard]] constexpr std::string_view trim_ascii_space(std::string_view text) noexcept {
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace quarn::ui
