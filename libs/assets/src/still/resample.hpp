#pragma once
// Reduction of large stills with a triangle (linear) filter.

#include "still/decoders.hpp"

namespace quarn::assets::still {

// `image` resampled to `width` x `height` (each at most the source's), filtered in
// premultiplied form so that transparent pixels lend no colour to their neighbours.
[[nodiscard]] RgbaImage resample_triangle(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace quarn::assets::still
