#pragma once
// UTF-8 from outside (file names, the environment, a child's output): checks,
// decoding, and display text with U+FFFD for every ill-formed part.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn::platform {

// Decodes one scalar value at `pos`; on ill-formed input returns false and sets
// `length` to the number of bytes of the maximal ill-formed subpart (at least 1).
bool decode_utf8(std::string_view text, std::size_t pos, char32_t& cp, std::size_t& length) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// Unicode White_Space.
bool is_unicode_space(char32_t cp) noexcept;

// The text with every ill-formed part replaced by U+FFFD.
std::string to_display_text(std::string_view bytes);

// The text without leading and trailing Unicode white space (ill-formed bytes kept).
std::string_view trim_unicode_space(std::string_view text) noexcept;

}  // namespace quarn::platform
