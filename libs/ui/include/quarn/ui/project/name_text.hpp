#pragma once
// Names typed by people turned into parts of file names.

#include <string>
#include <string_view>

namespace quarn::ui {

// ASCII letters, digits, space, "-", "_" and "." kept; every other character (per
// Unicode scalar, or per ill-formed part) becomes "-".
std::string sanitize_name_chars(std::string_view text);
// Unicode white space, "-" and "." trimmed from both ends.
std::string_view sanitize_char_filter(std::string_view text);

}  // namespace quarn::ui
