#pragma once
// Pixels of stb_image's own channel counts read as RGBA.

#include <array>
#include <cstdint>

#include "still/decoders.hpp"

namespace quarn::assets::still {

// A pixel of `Channels` bytes as RGBA: grey spread to all three, no alpha opaque.
template <int Channels>
std::array<std::uint8_t, 4> rgba_of(const std::uint8_t* p) {
  if constexpr (Channels == 1) return {p[0], p[0], p[0], 255};
  if constexpr (Channels == 2) return {p[0], p[0], p[0], p[1]};
  if constexpr (Channels == 3) return {p[0], p[1], p[2], 255};
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace quarn::assets::still
