#pragma once

#include <cstdint>
#include <vector>

namespace quarn::ui {

// 8-bit RGBA pixels with straight (not premultiplied) alpha, rows from the top.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace quarn::ui
