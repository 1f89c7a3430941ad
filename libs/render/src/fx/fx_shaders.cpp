// The raster-effect shaders: one shared header (the uniform ABI and the full-layer
// triangle), each pass's fragment text, and the composite that places the layer.
#include <string>

#include "../placed_quad_glsl.hpp"
#include <quarn/render/fx/fx_pipelines.hpp>

namespace quarn::render {

namespace {
const std::string kFxHeaderText = R"(
// Raster-effect uniform ABI. Fields of FxUniforms are only ever appended, never
// reordered or removed, so that every pass compiles against the same header.
layout(std140, binding = 3) uniform FxUniforms {
  vec4 p0;
  vec4 p1;
  vec2 texel;
  float pass_index;
  float layer_scale;
} fx;
)" + std::string(kColourOutGlsl) + R"(

#ifdef QUARN_VERTEX
layout(location = 0) out vec2 v_uv;
void vs() {
  int i = gl_VertexID;
  vec2 uv = vec2(float((i << 1) & 2), float(i & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
  v_uv = uv;
}
#endif

#ifdef QUARN_FRAGMENT
layout(binding = 0) uniform sampler2D src_tex;
layout(binding = 1) uniform sampler2D orig_tex;
layout(location = 0) in vec2 v_uv;

// Separable Gaussian along dir: adjacent taps merged into one bilinear fetch at a
// weight-derived offset, weights from the two-multiplication recurrence.
vec4 gaussian(vec2 uv, vec2 dir, float sigma, int support) {
  int pairs = (support + 1) / 2;
  float g1 = exp(-1.0 / (2.0 * sigma * sigma));
  float g2 = g1 * g1;
  vec4 sum = textureLod(src_tex, uv, 0.0);
  float wsum = 1.0;
  float w = 1.0;
  float ratio = g1;
  for (int p = 0; p < 12; ++p) {
    if (p >= pairs) {
      break;
    }
    w = w * ratio;
    ratio = ratio * g2;
    float w1 = w;
    w = w * ratio;
    ratio = ratio * g2;
    float w2 = w;
    float wp = w1 + w2;
    float off = (float(2 * p + 1) * w1 + float(2 * p + 2) * w2) / wp;
    sum += (textureLod(src_tex, uv + dir * off, 0.0) + textureLod(src_tex, uv - dir * off, 0.0)) * wp;
    wsum += 2.0 * wp;
  }
  return sum / wsum;
}

vec2 pass_direction() {
  return fx.pass_index <= 0.5 ? vec2(fx.texel.x, 0.0) : vec2(0.0, fx.texel.y);
}
#endif
)";
}  // namespace

// Points into the string above, which must be defined first: within a file, initialisation follows
// definition order.
const char* const kFxHeaderSource = kFxHeaderText.c_str();

namespace {

// A pass's text under the header: `body` as its fragment stage's entry point.
std::string pass_text(const char* body) {
  // The name fs must match the fragment entry point that make_pipeline asks for.
  return std::string("\n#ifdef QUARN_FRAGMENT\nvoid fs() {") + body + "}\n#endif\n";
}

// p0 = (0, 0, 1, 0) with p1.x = 0 leaves colours unchanged. Clamping waits until the end, so
// values above 1 can still be brought back by the contrast step.
const std::string kColorPass = pass_text(R"(
  vec4 c = textureLod(src_tex, v_uv, 0.0);
  vec3 rgb = c.rgb * exp2(fx.p0.x);
  rgb = rgb * vec3(1.0 + 0.25 * fx.p0.w, 1.0 + 0.25 * fx.p1.x, 1.0 - 0.25 * fx.p0.w);
  float luma = 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b;
  rgb = vec3(luma) + (rgb - vec3(luma)) * fx.p0.z;
  rgb = (rgb - 0.5) * (1.0 + fx.p0.y) + 0.5;
  out_color = vec4(clamp(rgb, 0.0, 1.0), c.a);
)");

// Pass 0 blurs along x and pass 1 along y. A p0.x of 10 at layer_scale 0.5 gives sigma 2.5 and
// support 7. From sigma 9.6 the cap of 24 cuts the tails.
const std::string kBlurPass = pass_text(R"(
  float sigma = max(fx.p0.x * fx.layer_scale, 0.0) * 0.5;
  if (sigma < 0.1) {
    out_color = textureLod(src_tex, v_uv, 0.0);
    return;
  }
  int support = min(int(ceil(sigma * 2.5)), 24);
  out_color = gaussian(v_uv, pass_direction(), sigma, support);
)");

const std::string kSharpenPass = pass_text(R"(
  float sigma = max(fx.p0.y * fx.layer_scale, 0.05) * 0.5;
  int support = clamp(int(ceil(sigma * 2.5)), 1, 24);
  vec4 blurred = gaussian(v_uv, pass_direction(), sigma, support);
  if (fx.pass_index < 0.5) {
    out_color = blurred;
    return;
  }
  vec4 input_color = textureLod(orig_tex, v_uv, 0.0);
  vec3 rgb = input_color.rgb + fx.p0.x * (input_color.rgb - blurred.rgb);
  out_color = vec4(clamp(rgb, 0.0, 1.0), input_color.a);
)");

// d is 0 at the centre, 1 at the middle of each edge and about 1.41 in the corners, whatever the
// aspect.
const std::string kVignettePass = pass_text(R"(
  vec4 c = textureLod(src_tex, v_uv, 0.0);
  float d = length((v_uv - 0.5) * 2.0);
  float g = 1.0 - fx.p0.x * smoothstep(fx.p0.y, fx.p0.y + fx.p0.z, d);
  out_color = vec4(c.rgb * g, c.a);
)");

}  // namespace

// The pointers refer to strings that live as long as the program; an unknown name gives nullptr.
const char* fx_pass_source(std::string_view name) noexcept {
  if (name == "color") return kColorPass.c_str();
  if (name == "blur") return kBlurPass.c_str();
  if (name == "sharpen") return kSharpenPass.c_str();
  if (name == "vignette") return kVignettePass.c_str();
  return nullptr;
}

namespace {
// Opacity scales colour and alpha alike, as the composite pipeline's premultiplied blend expects.
const std::string kFxCompositeText = placed_quad_glsl(2) + R"(
#ifdef QUARN_FRAGMENT
layout(binding = 0) uniform sampler2D t_layer;

void fs() {
  vec4 c = textureLod(t_layer, cropped_uv(), 0.0);
  float a = clamp(u.opacity, 0.0, 1.0);
  out_color = vec4(c.rgb * a, c.a * a);
}
#endif
)";
}  // namespace

const char* const kFxCompositeSource = kFxCompositeText.c_str();

}  // namespace quarn::render
