#pragma once
// The screenshots the program's script driver writes, read back as RGBA pixels.

#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <stb_image.h>

#include "run_quarn.hpp"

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

// Whether every channel of `a` is within `tolerance` of `b`'s.
inline bool near_colour(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
  for (std::size_t c = 0; c < 3; ++c)
    if (std::abs(a[c] - b[c]) > tolerance) return false;
  return true;
}

// The 16:9 sequence picture as the preview fits it into its canvas.
inline Rect frame_in(const Rect& canvas) {
  const float cw = canvas.width(), ch = canvas.height();
  const float iw = std::min(cw, ch * 16.0f / 9.0f), ih = iw * 9.0f / 16.0f;
  const float ix = canvas.x0 + (cw - iw) / 2.0f, iy = canvas.y0 + (ch - ih) / 2.0f;
  return {ix, iy, ix + iw, iy + ih};
}

// testsrc2's six colour bars, red, green, yellow, blue, magenta and cyan, as it makes them.
inline constexpr std::array<std::array<int, 3>, 6> kBars{
    {{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}}};

// The middle of each of testsrc2's bars in `frame`, low in the picture where its
// moving patterns do not reach at the start.
inline std::array<std::array<float, 2>, 6> bar_points(const Rect& frame) {
  std::array<std::array<float, 2>, 6> points{};
  for (std::size_t i = 0; i < points.size(); ++i)
    points[i] = {frame.x0 + (static_cast<float>(i) + 0.5f) / 6.0f * frame.width(), frame.y0 + 0.95f * frame.height()};
  return points;
}

// The colours of those points in a screenshot.
inline std::array<std::array<int, 3>, 6> bars_seen(const Picture& picture, const Rect& frame) {
  std::array<std::array<int, 3>, 6> bars{};
  const auto points = bar_points(frame);
  for (std::size_t i = 0; i < bars.size(); ++i) bars[i] = picture.at(points[i][0], points[i][1]);
  return bars;
}

}  // namespace quarn_test
