#pragma once
// A decoded picture resized, its range and matrix kept: each plane shrunk by the area
// average of the source under an output pixel (what a box filter gives, and what the
// GPU's linear sampling gives at half size), or grown linearly.

#include <cstdint>
#include <optional>

#include "quarn/video/frame.hpp"

namespace quarn::video {

// None when either size is 0 or over 8192, or the picture's planes are shorter than
// its geometry says.
[[nodiscard]] std::optional<DecodedFrame> scaled_frame(const DecodedFrame& frame, std::uint32_t width,
                                                       std::uint32_t height);

}  // namespace quarn::video
