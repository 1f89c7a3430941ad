#pragma once
// Timeline colours: RGB bytes, alpha 255 unless given (unmultiplied).

#include <cstdint>

#include <imgui.h>

namespace quarn::ui::timeline_colour {

constexpr ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) noexcept {
  return IM_COL32(r, g, b, a);
}

}  // namespace quarn::ui::timeline_colour
