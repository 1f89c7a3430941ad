// From the document's effects to the mix's: registry lookups and keyframe sampling
// happen here, on the thread that builds the plan.

#include <utility>

#include "quarn/audio/audio_fx.hpp"
#include "quarn/audio/mix_segment.hpp"
#include "quarn/core/document/effects.hpp"

namespace quarn::audio {

namespace {

// Non-linear spans are sampled on this grid.
const core::Time kCurveStep = core::Time::create(1, 100);

// Keeps the points in their order and drops those that hold no float. from_effect_param has
// already turned away curves with such points, so for that caller the output is as long as the
// input.
std::vector<std::pair<core::Time, float>> collect_float_points(
    const std::vector<std::pair<core::Time, core::EffectValue>>& points) {
  std::vector<std::pair<core::Time, float>> out;
  out.reserve(points.size());
  for (const auto& [t, v] : points) {
    if (const float* f = std::get_if<float>(&v.data)) out.emplace_back(t, *f);
  }
  return out;
}

}  // namespace

// A parameter the effect does not carry becomes a constant at the spec's default. One without
// points, or with a point that is not a float, becomes a constant at its value at time zero.
// Otherwise the sampled points are converted to sample positions at the given rate.
ParamCurve ParamCurve::from_effect_param(const core::Effect& effect, std::string_view name, std::uint32_t sample_rate) {
  const float fallback = core::EffectSpec::param_default(effect.kind, name);
  const auto entry = effect.params.find(name);
  if (entry == effect.params.end()) return ParamCurve{{}, fallback};
  const auto& anim = entry->second;
  const auto points = anim.sample_points(kCurveStep);
  // Taken before the points are checked because both early returns below need it. If the value at
  // zero is not a float, the spec's default stands in.
  const core::EffectValue at_zero = anim.value_at(core::Time::ZERO);
  const float* start_float = std::get_if<float>(&at_zero.data);
  const float start = start_float ? *start_float : fallback;
  if (points.empty()) return ParamCurve{{}, start};
  for (const auto& [t, v] : points) {
    // One point of another kind makes the whole curve unusable as a number.
    if (v.kind() != core::EffectValue::Kind::Float) return ParamCurve{{}, start};
  }
  return ParamCurve{automation_in_samples(collect_float_points(points), start, sample_rate), fallback};
}

// Copies what the mix needs out of the document's effect. A kind unknown to audio_fx_param_names
// gets an empty params list, and AudioFx::from_effect later yields nothing for it.
AudioEffectInput audio_effect_input(const core::Effect& effect, std::uint32_t sample_rate) {
  AudioEffectInput in;
  in.id = effect.id;
  in.kind = effect.kind;
  in.enabled = effect.enabled;
  in.is_audio = core::EffectSpec::category_of(effect.kind) == static_cast<std::uint8_t>(core::EffectCategory::Audio);
  for (std::string_view name : audio_fx_param_names(effect.kind)) {
    in.params.emplace_back(std::string(name), ParamCurve::from_effect_param(effect, name, sample_rate));
  }
  return in;
}

// Disabled and non-audio effects are converted too, one output for each input in the same order;
// collect_audio_effect_params drops them afterwards.
std::vector<AudioEffectInput> audio_effect_inputs(const std::vector<core::Effect>& effects, std::uint32_t sample_rate) {
  std::vector<AudioEffectInput> out;
  out.reserve(effects.size());
  for (const auto& e : effects) out.push_back(audio_effect_input(e, sample_rate));
  return out;
}

std::optional<AudioFx> AudioFx::from_effect(const core::Effect& effect, std::uint32_t sample_rate) {
  return from_effect(audio_effect_input(effect, sample_rate));
}

std::vector<AudioFx> collect_audio_effect_params(const std::vector<core::Effect>& effects, std::uint32_t sample_rate) {
  return collect_audio_effect_params(audio_effect_inputs(effects, sample_rate));
}

}  // namespace quarn::audio
