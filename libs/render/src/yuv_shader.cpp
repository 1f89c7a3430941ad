// The video shader: a quad placed in target space (y down) and rotated about its
// centre, sampling the three planes and converting to premultiplied RGB.
#include <string>

#include "placed_quad_glsl.hpp"
#include <quarn/render/frame_renderer.hpp>

namespace quarn::render {

namespace {
// Limited range is stretched first: luma code 235 becomes (235 - 16) / 219 = 1 and chroma code 240
// becomes (240 - 128) / 224 = 0.5. The matrix uniform then selects BT.2020 above 1.5, BT.709 above
// 0.5 and BT.601 otherwise. Colour is multiplied by alpha last, after any clamp, so the output is
// premultiplied.
const std::string kYuvShaderText = placed_quad_glsl(4) + R"(
#ifdef QUARN_FRAGMENT
layout(binding = 0) uniform sampler2D t_y;
layout(binding = 1) uniform sampler2D t_u;
layout(binding = 2) uniform sampler2D t_v;

void fs() {
  vec2 uv = cropped_uv();
  float y = texture(t_y, uv).r;
  vec2 chroma_uv = uv;
  // Hardware puts a chroma texel's centre between its two luma columns; left-sited
  // chroma lies on the left one, half a luma texel to the left of that centre.
  if (u.chroma_siting < 0.5 && u.src_dims.x > 0.0) {
    chroma_uv.x = chroma_uv.x + 0.5 / u.src_dims.x;
  }
  float cb = texture(t_u, chroma_uv).r;
  float cr = texture(t_v, chroma_uv).r;
  if (u.full_range > 0.5) {
    cb = cb - 0.5;
    cr = cr - 0.5;
  } else {
    y = (y - 16.0 / 255.0) * (255.0 / 219.0);
    cb = (cb - 128.0 / 255.0) * (255.0 / 224.0);
    cr = (cr - 128.0 / 255.0) * (255.0 / 224.0);
  }
  vec3 rgb;
  if (u.matrix > 1.5) {
    rgb = vec3(y + 1.4746 * cr, y - 0.16455 * cb - 0.57135 * cr, y + 1.8814 * cb);
  } else if (u.matrix > 0.5) {
    rgb = vec3(y + 1.5748 * cr, y - 0.1873 * cb - 0.4681 * cr, y + 1.8556 * cb);
  } else {
    rgb = vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb);
  }
  float alpha = clamp(u.opacity, 0.0, 1.0);
#ifdef QUARN_KEEP_RANGE
  // A float target keeps the colours that chroma at an edge puts outside 0..1, so
  // that converting back to YUV gives the picture's own values again.
  out_color = vec4(rgb * alpha, alpha);
#else
  out_color = vec4(clamp(rgb, 0.0, 1.0) * alpha, alpha);
#endif
}
#endif
)";
// The define has to stand before the shared text for its #ifdef to see it. This string copies the
// one above, so it must also stay below it.
const std::string kYuvKeepRangeText = std::string("#define QUARN_KEEP_RANGE 1\n") + kYuvShaderText;
}  // namespace

// These pointers borrow from the static strings, which are never changed afterwards and so keep
// them valid.
const char* const kYuvShaderSource = kYuvShaderText.c_str();
const char* const kYuvKeepRangeShaderSource = kYuvKeepRangeText.c_str();

}  // namespace quarn::render
