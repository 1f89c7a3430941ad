#pragma once
// Pixels of a window's back buffer read back as RGBA, top row first.

#include <cstddef>
#include <cstdlib>

#include <gtest/gtest.h>

namespace quarn::ui::fixtures {

struct Rgb {
  int r, g, b;
};

// The pixel at (x, y) of a shot `width` pixels wide.
inline Rgb pixel(const unsigned char* rgba, int width, int x, int y) {
  const unsigned char* p = rgba + (static_cast<std::size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2]};
}

// Each channel of `got` within `tolerance` of `want`; a failure names the pixel at (x, y).
inline ::testing::AssertionResult near(Rgb got, Rgb want, int tolerance, int x, int y) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", "
                                       << got.b << "), expected about (" << want.r << ", " << want.g << ", " << want.b
                                       << ")";
}

}  // namespace quarn::ui::fixtures
