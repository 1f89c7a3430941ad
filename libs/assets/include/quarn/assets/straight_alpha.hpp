#pragma once
// Premultiplied pixels to straight alpha, the one conversion that cairo's images and
// the decoders that premultiply share.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarn::assets {

// One premultiplied channel over its alpha (1..255), rounded and clamped.
[[nodiscard]] std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) noexcept;

// Cairo's ARGB32 image (premultiplied, native-endian words, `stride` bytes a row) into
// straight RGBA rows of width * 4 bytes. A transparent pixel gives (0, 0, 0, 0).
void cairo_argb_to_straight_rgba(const unsigned char* data, int stride, std::uint32_t width, std::uint32_t height,
                                 std::uint8_t* out) noexcept;

// Premultiplied RGBA bytes to straight alpha in place.
void unpremultiply_rgba(std::span<std::uint8_t> rgba) noexcept;

}  // namespace quarn::assets
