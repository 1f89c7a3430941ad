#pragma once
// Reduction of large stills with a triangle (linear) filter.

#include <functional>
#include <optional>

#include "still/decoders.hpp"

namespace quarn::assets::still {

// `image` resampled to `width` x `height` (each at most the source's), filtered in
// premultiplied form so that transparent pixels lend no colour to their neighbours.
[[nodiscard]] RgbaImage resample_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// Source row `y` (of `channels` bytes a pixel), asked for in rising order, each once;
// null when it cannot be had.
using RowSource = std::function<const std::uint8_t*(std::uint32_t y)>;
// The same filter over rows that come one at a time, so that the source picture is
// never held whole; nothing when a row could not be had.
[[nodiscard]] std::optional<RgbaImage> resample_rows(std::uint32_t source_width, std::uint32_t source_height,
                                                     std::uint8_t channels, const RowSource& source_row,
                                                     std::uint32_t width, std::uint32_t height);

}  // namespace quarn::assets::still
