#pragma once
// Small text helpers shared by the filter and the crash reports.

#include <cstdint>
#include <string_view>

namespace quarn::log::detail {

bool is_valid_utf8(std::string_view text) noexcept;
// Length of the well-formed UTF-8 scalar at `pos`, 0 when the bytes there are not one.
std::size_t utf8_length_at(std::string_view text, std::size_t pos) noexcept;
// Trims Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text) noexcept;
// `text` in ASCII lower case equals `lower`.
bool equals_ascii_lower(std::string_view text, std::string_view lower) noexcept;

}  // namespace quarn::log::detail
