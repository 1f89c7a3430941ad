#pragma once
// The application logo: the SVG mark compiled into the program, its aspect ratio,
// the rasteriser, and the window icon made from it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "quarn/ui/shell/rgba_image.hpp"

namespace quarn::ui {

struct LogoError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// The mark's SVG document (803 bytes, a 480 x 480 canvas).
[[nodiscard]] std::string_view logo_svg() noexcept;

// Width over height of the mark's drawn content (strokes included), computed once.
// The canvas is square but the drawing is not, so this decides how it is fitted.
[[nodiscard]] float mark_aspect();

// Renders `svg` centred into a transparent width x height image, the drawn content
// taking `fill` (clamped to [0.1, 1]) of the image along its tighter axis.
// Errors: "Dimensions must be positive", the parser's message, "SVG has zero
// content bounds", "Failed to allocate pixmap" (also beyond 64 Mi pixels). The
// document's external references are never followed.
[[nodiscard]] std::expected<RgbaImage, LogoError> rasterize_logo_svg(std::span<const std::byte> svg,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     float fill);
[[nodiscard]] std::expected<RgbaImage, LogoError> rasterize_logo_svg(std::string_view svg, std::uint32_t width,
                                                                     std::uint32_t height, float fill);

// The logo at 64 x 64 with fill 0.95; all transparent when it cannot be rendered.
[[nodiscard]] RgbaImage window_icon_image();

}  // namespace quarn::ui
