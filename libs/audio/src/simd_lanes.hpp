#pragma once
// The width the vectorised effects work at: one float of each frame or channel per lane.

#include <cstddef>

#include <emmintrin.h>

namespace quarn::audio {

inline constexpr std::size_t kLanes = sizeof(__m128) / sizeof(float);

}  // namespace quarn::audio
