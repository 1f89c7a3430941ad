// The overlay shader: a quad placed in target space (y down), turned about its centre,
// sampling the crop region of a straight-alpha bitmap, optionally replaced by a tint.
#include <string>

#include "../quad_vertex_glsl.hpp"
#include <quarn/render/overlay/overlay_pipeline.hpp>

namespace quarn::render {

namespace {
const std::string kOverlayGlsl = std::string(kQuadVertexGlsl) + R"(
layout(std140, binding = 2) uniform Uniforms {
  vec2 origin;
  vec2 size;
  vec2 crop_min;
  vec2 crop_max;
  float opacity;
  float use_texture_color;
  float rotation;
  float target_aspect;
  vec4 tint;
} u;

#ifdef QUARN_VERTEX
layout(location = 0) out vec2 v_uv;

void vs() {
  vec2 c = corners[gl_VertexID];
  gl_Position = placed_position(u.origin, u.size, c, u.rotation, u.target_aspect);
  v_uv = c;
}
#endif

#ifdef QUARN_FRAGMENT
layout(binding = 0) uniform sampler2D tex;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

void fs() {
  vec4 sampled = texture(tex, mix(u.crop_min, u.crop_max, v_uv));
  vec3 rgb = mix(u.tint.rgb, sampled.rgb, u.use_texture_color);
  out_color = vec4(rgb, sampled.a * u.opacity);
}
#endif
)";
}  // namespace

const char* const kOverlayShaderSource = kOverlayGlsl.c_str();

}  // namespace quarn::render
