// The overlay shader: a quad placed in target space (y down), turned about its centre,
// sampling the crop region of a straight-alpha bitmap, optionally replaced by a tint.
#include <string>

#include "../placed_quad_glsl.hpp"
#include <quarn/render/overlay/overlay_pipeline.hpp>

namespace quarn::render {

namespace {
const std::string kOverlayGlsl = std::string(kQuadVertexGlsl) + "layout(std140, binding = 2) uniform Uniforms {" +
                                 kBoxMembersGlsl + R"(
  float opacity;
  float use_texture_color;
  float rotation;
  float target_aspect;
  vec4 tint;
} u;
#define PLACED_ORIGIN u.origin
#define PLACED_SIZE u.size
)" + kPlacedCornerGlsl + R"(
#ifdef QUARN_FRAGMENT
layout(binding = 0) uniform sampler2D tex;

void fs() {
  vec4 sampled = texture(tex, mix(u.crop_min, u.crop_max, v_corner));
  vec3 rgb = mix(u.tint.rgb, sampled.rgb, u.use_texture_color);
  out_color = vec4(rgb, sampled.a * u.opacity);
}
#endif
)";
}  // namespace

const char* const kOverlayShaderSource = kOverlayGlsl.c_str();

}  // namespace quarn::render
