#pragma once
// SVG documents to straight-alpha bitmaps through librsvg and cairo. Documents are
// read from memory with no base file, so references to other files or addresses are
// never followed (such images are left out); data URLs are drawn.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

#include "quarn/assets/overlay_bitmap.hpp"

namespace quarn::assets {

// Output is capped like raster stills: the longer side at most this many pixels
// (which keeps it under 512 MiB), the scale lowered to match.
inline constexpr std::uint32_t kMaxRasterSide = 8192;

struct RasterScale {
  float factor = 1.0f;  // on the document's own size
};
struct RasterFitMax {
  std::uint32_t pixels = 0;  // for the longer side
};
using RasterSize = std::variant<RasterScale, RasterFitMax>;

struct SvgSize {
  std::uint32_t width = 1, height = 1;  // rounded to whole pixels, each at least 1
};

// Why a document could not be read or drawn: librsvg's words, or the pixmap that
// could not be allocated.
struct SvgError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// A new bitmap (next key) whose `raster_scale` is the factor drawn at; the error is
// the parser's text or "could not allocate a {W}x{H} pixmap".
[[nodiscard]] std::expected<OverlayBitmap, SvgError> rasterize_svg(std::span<const std::byte> svg, RasterSize size);
[[nodiscard]] std::expected<OverlayBitmap, SvgError> rasterize_svg(std::string_view svg, RasterSize size);

// The document's size as `rasterize_svg` rounds it, or the parser's text.
[[nodiscard]] std::expected<SvgSize, SvgError> svg_document_size(std::span<const std::byte> svg);

}  // namespace quarn::assets
