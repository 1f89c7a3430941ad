#pragma once
// The GLSL pieces that the quad shaders are assembled from, after the corners and
// placement of quad_vertex_glsl.hpp: the one colour every fragment stage writes, the
// vertex stage of a quad drawn whole, the uniform members that the overlay and text
// blocks start with, and the video's block that the effects' composite shares.

#include <string>

#include "quad_vertex_glsl.hpp"

namespace quarn::render {

// Every shader here writes one colour to its target's first attachment.
inline constexpr const char* kColourOutGlsl = R"(
#ifdef QUARN_FRAGMENT
layout(location = 0) out vec4 out_color;
#endif
)";

// The vertex stage of a quad drawn whole, turned about its centre by the block u's
// rotation and target_aspect. The shader defines PLACED_ORIGIN and PLACED_SIZE before
// this text as the members that place the quad; its fragment stage gets v_corner, 0
// to 1 across the quad.
inline const std::string kPlacedCornerGlsl = std::string(R"(
#ifdef QUARN_VERTEX
layout(location = 0) out vec2 v_corner;

void vs() {
  vec2 c = corners[gl_VertexID];
  gl_Position = placed_position(PLACED_ORIGIN, PLACED_SIZE, c, u.rotation, u.target_aspect);
  v_corner = c;
}
#endif

#ifdef QUARN_FRAGMENT
layout(location = 0) in vec2 v_corner;
#endif
)") + kColourOutGlsl;

// The first members of the overlay's and the text's uniform blocks, as of their host
// records: the box in target space (y down) and the crop of it that shows.
inline constexpr const char* kBoxMembersGlsl = R"(
  vec2 origin;
  vec2 size;
  vec2 crop_min;
  vec2 crop_max;
)";

// The video's uniform block and its placed quad: the video shader and the effects'
// composite draw their layers the same way, with the block at `binding` (their bind
// group layouts differ there). cropped_uv() is the source point of the fragment.
inline std::string placed_quad_glsl(int binding) {
  return std::string(kQuadVertexGlsl) + "layout(std140, binding = " + std::to_string(binding) +
         R"() uniform RenderUniforms {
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
#define PLACED_ORIGIN u.quad_origin
#define PLACED_SIZE u.quad_size
)" + kPlacedCornerGlsl +
         R"(
#ifdef QUARN_FRAGMENT
vec2 cropped_uv() { return u.crop_min + (u.crop_max - u.crop_min) * v_corner; }
#endif
)";
}

}  // namespace quarn::render
