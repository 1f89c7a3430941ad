#pragma once
// The blur effect on a picture's own planes, for frames an export builds without the
// GPU: a separable Gaussian over one 8-bit plane, the plane's edge pixels repeated
// beyond its border as the effect layer's clamped sampling repeats them. The kernel
// reaches three standard deviations, so it is a true Gaussian to well under a code
// value, as ffmpeg's gblur is.

#include <cstdint>
#include <span>

namespace quarn::render {

// `plane` holds `height` rows of `width` bytes. A standard deviation under 0.1 leaves
// that direction as it is; one over 64 is taken as 64.
void blur_plane(std::span<std::uint8_t> plane, std::uint32_t width, std::uint32_t height, float sigma_x, float sigma_y);

}  // namespace quarn::render
