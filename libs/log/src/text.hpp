#pragma once
// The UTF-8 step of the crash reports' JSON strings, on the platform layer's decoder;
// it allocates nothing, so the crash path may use it.

#include <cstdint>
#include <string_view>

#include "quarn/platform/utf8.hpp"

namespace quarn::log::detail {

// Length of the well-formed UTF-8 scalar at `pos`, 0 when the bytes there are not one.
inline std::size_t utf8_length_at(std::string_view text, std::size_t pos) noexcept {
  char32_t cp = 0;
  std::size_t length = 0;
  return platform::decode_utf8(text, pos, cp, length) ? length : 0;
}

}  // namespace quarn::log::detail
