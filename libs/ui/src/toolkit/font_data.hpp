#pragma once
// The font files embedded in the program at build time.

#include <span>

namespace quarn::ui::font_data {

std::span<const unsigned char> sans() noexcept;
std::span<const unsigned char> sans_bold() noexcept;
std::span<const unsigned char> sans_oblique() noexcept;
std::span<const unsigned char> mono() noexcept;

}  // namespace quarn::ui::font_data
