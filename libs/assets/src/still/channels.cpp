/*
 * Turns a picture, whether in its own vector or in a foreign buffer, into four-channel RGBA in
 * `pixels`, pixel by pixel through `rgba_of`.
 */
#include "still/channels.hpp"

#include <algorithm>
#include <vector>

namespace quarn::assets::still {

void widen_to_rgba(RgbaImage& image) {
  if (image.channels == 4 && !image.foreign) return;
  const std::size_t n = std::size_t(image.width) * image.height;
  std::vector<std::uint8_t> rgba(n * 4);
  const std::uint8_t* src = image.data();
  for (std::size_t i = 0; i < n; ++i) {
    std::array<std::uint8_t, 4> p{};
    switch (image.channels) {
      case 1: p = rgba_of<1>(src + i); break;
      case 2: p = rgba_of<2>(src + i * 2); break;
      case 3: p = rgba_of<3>(src + i * 3); break;
      default: p = rgba_of<4>(src + i * 4); break;
    }
    std::copy(p.begin(), p.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i * 4));
  }
  // The old buffer has to live until here, since `src` points into it throughout the loop.
  image.pixels = std::move(rgba);
  image.channels = 4;
  image.foreign.reset();
}

}  // namespace quarn::assets::still
