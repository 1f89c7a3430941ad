/*
 * Turns premultiplied pixels into straight-alpha RGBA bytes, either from a cairo ARGB32 surface
 * into a separate buffer or in place over a span. Both loops keep opaque colour as it is, zero the
 * colour of clear pixels, and send the rest through one shared division.
 */
#include "quarn/assets/straight_alpha.hpp"

#include <algorithm>

namespace quarn::assets {

// `a` must not be zero; both callers branch on that first. Colour 20 at alpha 100 gives 51, and a
// colour above its alpha is clamped to 255.
std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) noexcept {
  const float v = static_cast<float>(c) / (static_cast<float>(a) / 255.0f) + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

void cairo_argb_to_straight_rgba(const unsigned char* data, int stride, std::uint32_t width, std::uint32_t height,
                                 std::uint8_t* out) noexcept {
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are found by `stride`, which may exceed four bytes a pixel; the output is packed tight.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      // Cairo stores a pixel as a native-endian word, so shifts find the channels on any byte
      // order.
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (a == 255) {
        out[0] = std::uint8_t(r), out[1] = std::uint8_t(g), out[2] = std::uint8_t(b);
      } else if (a != 0) {
        out[0] = unpremultiply(r, a), out[1] = unpremultiply(g, a), out[2] = unpremultiply(b, a);
      } else {
        out[0] = out[1] = out[2] = 0;
      }
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
}

void unpremultiply_rgba(std::span<std::uint8_t> rgba) noexcept {
  // A tail of fewer than four bytes is left untouched.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const std::uint32_t a = rgba[i + 3];
    if (a == 255) continue;
    if (a == 0) {
      rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) rgba[i + c] = unpremultiply(rgba[i + c], a);
  }
}

}  // namespace quarn::assets
