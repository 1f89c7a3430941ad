// The text shader: instanced glyph quads placed in a text box (target space, y down)
// turned about the box centre, filled from the median of the three distance channels
// and outlined from the true distance in alpha.
#include <string>

#include "../placed_quad_glsl.hpp"
#include <quarn/render/text/text_pipeline.hpp>

namespace quarn::render {

namespace {
// ATLAS_WIDTH 2048, ATLAS_HEIGHT 4096 and CANONICAL_PX_RANGE 32 are the atlas's own
// constants (text_atlas.hpp); the field spans 32 atlas pixels per distance unit.
const std::string kGlyphGlsl = std::string(kQuadVertexGlsl) + kColourOutGlsl +
                               "layout(std140, binding = 2) uniform TextUniforms {" + kBoxMembersGlsl + R"(
  float target_aspect;
  float rotation;
  float opacity;
  float outline_dist;
  vec4 fill_color;
  vec4 outline_color;
} u;

#ifdef QUARN_VERTEX
layout(location = 0) in vec2 inst_pos;
layout(location = 1) in vec2 inst_size;
layout(location = 2) in vec2 inst_uv_min;
layout(location = 3) in vec2 inst_uv_max;
layout(location = 0) out vec2 title_norm_pos;
layout(location = 1) out vec2 v_uv;

void vs() {
  vec2 c = corners[gl_VertexID];
  vec2 local = inst_pos + c * inst_size;
  gl_Position = placed_position(u.origin, u.size, local, u.rotation, u.target_aspect);
  title_norm_pos = local;
  v_uv = mix(inst_uv_min, inst_uv_max, c);
}
#endif

#ifdef QUARN_FRAGMENT
layout(binding = 0) uniform sampler2D atlas_tex;
layout(location = 0) in vec2 title_norm_pos;
layout(location = 1) in vec2 v_uv;

float median3(float r, float g, float b) { return max(min(r, g), min(max(r, g), b)); }

void fs() {
  // Derivatives and the sample first: both are undefined after a discard that only
  // some fragments of a quad take.
  vec2 texel = v_uv * vec2(2048.0, 4096.0);
  float tex_per_pixel = 0.5 * (length(dFdx(texel)) + length(dFdy(texel)));
  vec4 s = texture(atlas_tex, v_uv);
  if (title_norm_pos.x < u.crop_min.x || title_norm_pos.y < u.crop_min.y ||
      title_norm_pos.x > u.crop_max.x || title_norm_pos.y > u.crop_max.y) {
    discard;
  }
  float screen_px_range = max(32.0 / max(tex_per_pixel, 0.0001), 1.0);
  float sd_fill = median3(s.r, s.g, s.b) - 0.5;
  float alpha_fill = clamp(sd_fill * screen_px_range + 0.5, 0.0, 1.0);
  float sd_outline = (s.a - 0.5) + u.outline_dist;
  float alpha_outline = clamp(sd_outline * screen_px_range + 0.5, 0.0, 1.0);
  float fill_a = alpha_fill * u.fill_color.a;
  float outline_a = u.outline_dist > 0.0 ? alpha_outline * u.outline_color.a : 0.0;
  float outline_weight = outline_a * (1.0 - fill_a);
  float total_a = fill_a + outline_weight;
  vec3 colour = total_a > 0.0001
      ? (u.fill_color.rgb * fill_a + u.outline_color.rgb * outline_weight) / total_a
      : vec3(0.0);
  float final_a = total_a * u.opacity;
  if (final_a <= 0.0) {
    discard;
  }
  out_color = vec4(colour, final_a);
}
#endif
)";
}  // namespace

const char* const kTextShaderSource = kGlyphGlsl.c_str();

}  // namespace quarn::render
