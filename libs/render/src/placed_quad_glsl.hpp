#pragma once
// The uniform block and vertex stage that place a quad in target space (y down) and
// turn it about its centre: the video shader and the effects' composite draw their
// layers the same way. Each shader defines RENDER_UNIFORMS_BINDING before this text,
// since their bind group layouts put the block at different bindings.

namespace quarn::render {

inline constexpr const char* kPlacedQuadGlsl = R"(
layout(std140, binding = RENDER_UNIFORMS_BINDING) uniform RenderUniforms {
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
)";

}  // namespace quarn::render
