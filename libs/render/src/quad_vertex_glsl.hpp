#pragma once
// The vertex stage's part that every placed quad shares: the six corners of its two
// triangles and where a point of the quad lands once the quad is placed in target
// space (y down) and turned about its centre. The video, composite, overlay and text
// shaders put this text before their own vertex stage.

namespace quarn::render {

inline constexpr const char* kQuadVertexGlsl = R"(
#ifdef QUARN_VERTEX
const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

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

// The clip-space position of `local` (0 to 1 across the quad) of the quad at `origin`
// of `size`, turned by `degrees` about its centre.
vec4 placed_position(vec2 origin, vec2 size, vec2 local, float degrees, float aspect) {
  vec2 p = origin + local * size;
  p = rotate_about(p, origin + size * 0.5, degrees, aspect);
  return vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
#endif
)";

}  // namespace quarn::render
