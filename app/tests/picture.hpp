#pragma once
// The screenshots the program's script driver writes, read back as RGBA pixels.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include <stb_image.h>

namespace quarn_test {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;

  // Red, green and blue of the pixel holding the point (x, y).
  std::array<int, 3> at(float x, float y) const {
    const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

// None when the file is missing or is not an image.
inline std::optional<Picture> load_png(const std::filesystem::path& path) {
  Picture picture;
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
  if (data == nullptr) return std::nullopt;
  picture.rgba.assign(data,
                      data + static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4);
  stbi_image_free(data);
  return picture;
}

}  // namespace quarn_test
