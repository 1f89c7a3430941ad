// The video shader: a quad placed in target space (y down) and rotated about its
// centre, sampling the three planes and converting to premultiplied RGB.
#include <quarn/render/frame_renderer.hpp>

namespace quarn::render {

const char* const kYuvShaderSource = R"(
layout(std140, binding = 4) uniform RenderUniforms {
  vec2 crop_min;
  vec2 crop_max;
  float full_range;
  float matrix;
  float opacity;
  float chroma_siting;
  vec2 src_dims;
  vec2 quad_origin;
  vec2 quad_size;
  float rotation;
  float target_aspect;
} u;

#ifdef QUARN_VERTEX
const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
layout(location = 0) out vec2 v_corner;

// Square units on x first, so that a turned picture keeps its shape on a wide
// target; the negated sines turn a positive angle counter-clockwise on a y-down screen.
vec2 rotate_about(vec2 p, vec2 centre, float degrees, float aspect) {
  if (degrees == 0.0) {
    return p;
  }
  float a = radians(degrees);
  float s = sin(a);
  float co = cos(a);
  vec2 d = vec2((p.x - centre.x) * aspect, p.y - centre.y);
  vec2 r = vec2(d.x * co + d.y * s, -d.x * s + d.y * co);
  return vec2(centre.x + r.x / aspect, centre.y + r.y);
}

void vs() {
  vec2 c = corners[gl_VertexID];
  vec2 p = u.quad_origin + c * u.quad_size;
  p = rotate_about(p, u.quad_origin + u.quad_size * 0.5, u.rotation, u.target_aspect);
  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
  v_corner = c;
}
#endif

#ifdef QUARN_FRAGMENT
layout(binding = 0) uniform sampler2D t_y;
layout(binding = 1) uniform sampler2D t_u;
layout(binding = 2) uniform sampler2D t_v;
layout(location = 0) in vec2 v_corner;
layout(location = 0) out vec4 out_color;

void fs() {
  vec2 uv = u.crop_min + (u.crop_max - u.crop_min) * v_corner;
  float y = texture(t_y, uv).r;
  vec2 chroma_uv = uv;
  // Hardware samples at texel centres; left-sited chroma lies a quarter luma texel left of them.
  if (u.chroma_siting < 0.5 && u.src_dims.x > 0.0) {
    chroma_uv.x = chroma_uv.x + 0.25 / u.src_dims.x;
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
  out_color = vec4(clamp(rgb, 0.0, 1.0) * alpha, alpha);
}
#endif
)";

}  // namespace quarn::render
