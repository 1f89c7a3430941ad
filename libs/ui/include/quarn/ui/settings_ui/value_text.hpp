#pragma once
// Reading back the values the settings rows show with their units ("1.5x", "25 GB").

#include <string>
#include <string_view>

namespace quarn::ui {

std::string_view trim_end_char(std::string_view text, char c);
std::string ascii_digits_only(std::string_view text);

}  // namespace quarn::ui
