#pragma once
// The uniform block and vertex stage that place a quad in target space (y down) and
// turn it about its centre: the video shader and the effects' composite draw their
// layers the same way. Each shader defines RENDER_UNIFORMS_BINDING before this text,
// since their bind group layouts put the block at different bindings.

#include <string>

#include "quad_vertex_glsl.hpp"

namespace quarn::render {

inline const std::string kPlacedQuadGlsl = std::string(kQuadVertexGlsl) + R"(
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
layout(location = 0) out vec2 v_corner;

void vs() {
  vec2 c = corners[gl_VertexID];
  gl_Position = placed_position(u.quad_origin, u.quad_size, c, u.rotation, u.target_aspect);
  v_corner = c;
}
#endif
)";

}  // namespace quarn::render
