#pragma once
// A colour as the shaders' uniform blocks hold it: four floats from 0 to 1.

#include <quarn/core/value/values.hpp>

namespace quarn::render {

inline void set_color(float (&out)[4], core::Rgba8 c) noexcept {
  out[0] = c.r / 255.0f;
  out[1] = c.g / 255.0f;
  out[2] = c.b / 255.0f;
  out[3] = c.a / 255.0f;
}

}  // namespace quarn::render
