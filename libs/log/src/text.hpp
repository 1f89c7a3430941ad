#pragma once
// Small text helpers shared by the filter and the crash reports. The UTF-8 checks
// are the platform layer's; none of them allocates, so the crash path may use them.

#include <cstdint>
#include <string_view>

#include "quarn/platform/utf8.hpp"

namespace quarn::log::detail {

using platform::is_valid_utf8;
using platform::trim_unicode_space;

// Length of the well-formed UTF-8 scalar at `pos`, 0 when the bytes there are not one.
inline std::size_t utf8_length_at(std::string_view text, std::size_t pos) noexcept {
  char32_t cp = 0;
  std::size_t length = 0;
  return platform::decode_utf8(text, pos, cp, length) ? length : 0;
}

// `text` in ASCII lower case equals `lower`.
bool equals_ascii_lower(std::string_view text, std::string_view lower) noexcept;

}  // namespace quarn::log::detail
