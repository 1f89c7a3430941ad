// Which effects of a clip run as raster passes, their packed parameters, and the
// host-side sanitising that keeps every uniform inside what GLSL defines.
#include <algorithm>
#include <cmath>

#include <quarn/render/fx/fx_pipelines.hpp>

namespace quarn::render {
namespace {

// Picks the effects of a clip that are drawn as raster passes and readies their numbers. A kind is
// eligible only if it has a row in this table; active_raster_effects then filters by switch,
// category and time, keeping the clip's order. For an effect that passes, pack_effect_params reads
// its values at the clip time. fx_layer_size and sanitized work on the layer's uniforms instead,
// giving the size to shade at and values fit for the shader.
constexpr FxPassRow kPassTable[] = {{"color", 1}, {"blur", 2}, {"sharpen", 2}, {"vignette", 1}};

float finite_or(float v, float fallback) noexcept { return std::isfinite(v) ? v : fallback; }

}  // namespace

std::span<const FxPassRow> fx_pass_table() noexcept { return kPassTable; }

bool is_active_raster_effect(const core::Effect& effect, core::Time clip_time) {
  if (!effect.enabled) return false;
  if (core::EffectSpec::category_of(effect.kind) != static_cast<std::uint8_t>(core::EffectCategory::Video))
    return false;
  const bool raster = std::any_of(std::begin(kPassTable), std::end(kPassTable),
                                  [&](const FxPassRow& row) { return row.name == effect.kind; });
  if (!raster) return false;
  // No range means the effect runs for the whole clip.
  if (!effect.time_range) return true;
  const core::TimeRange& r = *effect.time_range;
  // The end is excluded: a range from 2 s lasting 3 s is active at 2 s but not at 5 s, so
  // back-to-back ranges do not overlap.
  return r.start <= clip_time && clip_time < r.start + r.duration;
}

// The pointers refer to the caller's effects, which must outlive the result.
std::vector<const core::Effect*> active_raster_effects(std::span<const core::Effect> effects, core::Time clip_time) {
  std::vector<const core::Effect*> out;
  for (const core::Effect& e : effects)
    if (is_active_raster_effect(e, clip_time)) out.push_back(&e);
  return out;
}

// Parameters go by their order in the spec, the first four into p0 and the next four into p1, so
// reordering a spec changes what the shader reads. An unknown kind gives untouched FxParams.
FxParams pack_effect_params(const core::Effect& effect, core::Time clip_time) {
  FxParams out;
  const core::EffectSpec* spec = core::EffectSpec::lookup(effect.kind);
  if (spec == nullptr) return out;
  const std::size_t n = std::min<std::size_t>(spec->params.size(), 8);
  for (std::size_t i = 0; i < n; ++i) {
    const core::ParamSpec& p = spec->params[i];
    float value = p.default_value;
    if (const auto it = effect.params.find(p.name); it != effect.params.end()) {
      const core::EffectValue v = it->second.value_at(clip_time);
      // The default stays when the value is missing, not a float or not finite.
      if (const float* f = std::get_if<float>(&v.data); f != nullptr && std::isfinite(*f)) value = *f;
    }
    (i < 4 ? out.p0[i] : out.p1[i - 4]) = value;
  }
  return out;
}

std::array<std::uint32_t, 2> fx_layer_size(const RenderUniforms& u, std::uint32_t picture_width,
                                           std::uint32_t picture_height, std::uint32_t output_width,
                                           std::uint32_t output_height) noexcept {
  const auto side = [](double extent) -> std::uint32_t {
    const double r = std::round(extent);
    // The negated test also sends NaN to 1, so a layer never has an empty side.
    if (!(r >= 1.0)) return 1;
    return static_cast<std::uint32_t>(std::min(r, 8192.0));
  };
  // Shading more texels than the output shows only to filter them away in the
  // composite costs the most of all on a software rasteriser; more than the source
  // holds adds nothing to see.
  const auto drawn = [](double quad, std::uint32_t output, double source) {
    // A mirrored quad has a negative size. For an uncropped picture 3840 wide, a quad of 0.5 on a
    // 1920 output gives 960; a 1280 picture filling that output stays at 1280.
    const double d = std::abs(quad) * output;
    return std::isfinite(d) && d < source ? d : source;
  };
  const double source_w = (double(u.crop_max[0]) - u.crop_min[0]) * picture_width;
  const double source_h = (double(u.crop_max[1]) - u.crop_min[1]) * picture_height;
  return {side(drawn(u.quad_size[0], output_width, source_w)), side(drawn(u.quad_size[1], output_height, source_h))};
}

RenderUniforms sanitized(RenderUniforms u) noexcept {
  // The finite test comes first because clamp lets NaN through. The fallbacks, 0 here and 1 below,
  // mean uncropped.
  for (float* c : {&u.crop_min[0], &u.crop_min[1]}) *c = std::clamp(finite_or(*c, 0.0f), 0.0f, 1.0f);
  for (float* c : {&u.crop_max[0], &u.crop_max[1]}) *c = std::clamp(finite_or(*c, 1.0f), 0.0f, 1.0f);
  u.full_range = finite_or(u.full_range, 0.0f);
  u.matrix = finite_or(u.matrix, 0.0f);
  u.chroma_siting = finite_or(u.chroma_siting, 0.0f);
  u.src_dims[0] = finite_or(u.src_dims[0], 0.0f);
  u.src_dims[1] = finite_or(u.src_dims[1], 0.0f);
  // Infinite opacity clamps to 0 or 1; only NaN needs its own case.
  u.opacity = std::isnan(u.opacity) ? 0.0f : std::clamp(u.opacity, 0.0f, 1.0f);
  u.rotation = finite_or(u.rotation, 0.0f);
  if (!(std::isfinite(u.target_aspect) && u.target_aspect > 0.0f)) u.target_aspect = 1.0f;
  // One bad number spoils the whole placement, so the quad shrinks to nothing and turns
  // transparent.
  const bool placed = std::isfinite(u.quad_origin[0]) && std::isfinite(u.quad_origin[1]) &&
                      std::isfinite(u.quad_size[0]) && std::isfinite(u.quad_size[1]);
  if (!placed) {
    u.quad_origin[0] = u.quad_origin[1] = 0.0f;
    u.quad_size[0] = u.quad_size[1] = 0.0f;
    u.opacity = 0.0f;
  }
  return u;
}

}  // namespace quarn::render
