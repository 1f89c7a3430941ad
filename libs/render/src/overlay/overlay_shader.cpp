// The overlay shader: a quad placed in target space (y down), turned about its centre,
// sampling the crop region of a straight-alpha bitmap, optionally replaced by a tint.
#include <quarn/render/overlay/overlay_pipeline.hpp>

namespace quarn::render {

namespace {
constexpr const char* kOverlayGlsl = R"(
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

const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

// Square units on x first, so a turned square stays square on a wide target.
vec2 rotate_about_center(vec2 p, vec2 centre, float degrees, float aspect) {
  if (degrees == 0.0) {
    return p;
  }
  float a = radians(degrees);
  float s = sin(a);
  float k = cos(a);
  vec2 d = vec2((p.x - centre.x) * aspect, p.y - centre.y);
  vec2 r = vec2(d.x * k + d.y * s, -d.x * s + d.y * k);
  return vec2(centre.x + r.x / aspect, centre.y + r.y);
}

void vs() {
  vec2 c = corners[gl_VertexID];
  vec2 p = u.origin + c * u.size;
  p = rotate_about_center(p, u.origin + u.size * 0.5, u.rotation, u.target_aspect);
  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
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

const char* const kOverlayShaderSource = kOverlayGlsl;

}  // namespace quarn::render
