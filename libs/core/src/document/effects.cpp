/*
 * Reads, writes and creates effects, and works out how the motion effects change a layer at a
 * given time. The object and array forms of the JSON share one field reader that works by index,
 * so both apply the same type checks. New effects take their parameters from the registry and an
 * id not yet used in the chain they join. Evaluation walks the chain in order and folds it into
 * one MotionState: opacity and scale are multiplied, whereas a later crop or shadow replaces an
 * earlier one.
 */
#include "quarn/core/document/effects.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "quarn/core/json/read.hpp"

namespace quarn::core {
namespace {

using json::ReadError;

// The positions matter: read_effect_field switches on them, from_json_object lists the required
// ones by number, and the array form expects its elements in this order.
constexpr std::array<std::string_view, 5> kEffectKeys{"id", "kind", "enabled", "time_range", "params"};

// min(1, max(0, x)) smoothed; NaN-aware so that values beyond the float range (a
// stored 1e300) give a bound instead of spreading NaN through the layer.
float smoothstep(float x) noexcept {
  // fmax and fmin return the other operand when one is NaN, so a NaN input becomes 0 here. An
  // input of 0.25 gives 2.5 * 0.0625, about 0.156.
  const float s = std::fmin(1.0f, std::fmax(0.0f, x));
  return (3.0f - 2.0f * s) * (s * s);
}

float clamp01(float x) noexcept { return std::fmin(1.0f, std::fmax(0.0f, x)); }

// A zero denominator gives infinity or NaN in floating point instead of trapping; the callers'
// fmax then turns a NaN into their lower bound.
double secs(Time t) noexcept { return static_cast<double>(t.num) / static_cast<double>(t.den); }

[[nodiscard]] std::optional<ReadError> read_effect_field(std::size_t f, const json::Value& v, Effect& effect) {
  switch (f) {
    case 0:
    case 1: {
      auto s = json::read_string(v);
      if (!s) return s.error();
      (f == 0 ? effect.id : effect.kind) = std::move(*s);
      break;
    }
    case 2: {
      auto b = json::read_bool(v);
      if (!b) return b.error();
      effect.enabled = *b;
      break;
    }
    case 3: {
      if (v.is_null()) {
        effect.time_range = std::nullopt;
        break;
      }
      auto r = TimeRange::from_json_value(v);
      if (!r) return r.error();
      effect.time_range = *r;
      break;
    }
    default: {
      auto p = effect_params_from_json_value(v);
      if (!p) return p.error();
      effect.params = std::move(*p);
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<EffectParams, ReadError> effect_params_from_json_value(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  EffectParams params;
  for (const json::Member& m : v.as_object()) {
    auto a = Animatable<EffectValue>::from_json_value(m.value);
    if (!a) return std::unexpected(a.error());
    // If a name occurs more than once, the last value wins.
    params.insert_or_assign(m.key.str(), std::move(*a));
  }
  return params;
}

// The registry default steps in both when the parameter is missing and when its value at this time
// is not a float.
float Effect::param_at(std::string_view name, Time t) const {
  if (const auto it = params.find(name); it != params.end()) {
    const EffectValue v = it->second.value_at(t);
    if (const float* f = std::get_if<float>(&v.data)) return *f;
  }
  return EffectSpec::param_default(kind, name);
}

void Effect::to_json(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("kind");
  w.string(kind);
  w.key("enabled");
  w.boolean(enabled);
  w.key("time_range");
  if (time_range) {
    time_range->to_json(w);
  } else {
    w.null();
  }
  w.key("params");
  w.begin_object();
  for (const auto& [name, value] : params) {
    w.key(name);
    value.to_json(w);
  }
  w.end_object();
  w.end_object();
}

std::expected<Effect, ReadError> Effect::from_json_value(const json::Value& v) {
  return json::read_record<Effect>(v, "struct Effect", from_json_object, from_json_array);
}

std::expected<Effect, ReadError> Effect::from_json_object(const json::Value& object) {
  json::RecordReader fields(object, kEffectKeys);
  Effect effect;
  while (true) {
    auto f = fields.next();
    if (!f) return std::unexpected(f.error());
    if (*f == json::RecordReader::kEnd) break;
    if (auto e = read_effect_field(*f, fields.value(), effect)) return std::unexpected(*e);
  }
  // Index 3, time_range, is the one key an object may leave out.
  if (auto e = fields.require({0, 1, 2, 4})) return std::unexpected(*e);
  return effect;
}

std::expected<Effect, ReadError> Effect::from_json_array(const json::Value& array) {
  json::ArrayReader items(array, "struct Effect with 5 elements");
  Effect effect;
  for (std::size_t f = 0; f < kEffectKeys.size(); ++f) {
    const json::Value* item = items.next();
    // Unlike the object form, an array must hold `time_range` (null for none).
    if (item == nullptr) return std::unexpected(items.too_short(f));
    if (auto e = read_effect_field(f, *item, effect)) return std::unexpected(*e);
  }
  if (auto e = items.finish()) return std::unexpected(*e);
  return effect;
}

// Every default is stored in the effect as a constant, so a later change to the registry does not
// alter effects that already exist.
std::optional<Effect> new_effect_instance(std::string_view kind, std::string id) {
  const EffectSpec* spec = EffectSpec::lookup(kind);
  if (spec == nullptr) return std::nullopt;
  Effect effect;
  effect.id = std::move(id);
  effect.kind = std::string(spec->kind);
  effect.enabled = true;
  for (const ParamSpec& p : spec->params) {
    effect.params.insert_or_assign(std::string(p.name),
                                   Animatable<EffectValue>::constant(EffectValue::make_float(p.default_value)));
  }
  return effect;
}

// Starts counting one past the chain's length. A chain holding "blur-1" and "blur-3" starts at 3,
// finds that taken and returns "blur-4".
std::string unused_effect_id(std::span<const Effect> chain, std::string_view kind) {
  auto taken = [&](const std::string& id) {
    return std::any_of(chain.begin(), chain.end(), [&](const Effect& e) { return e.id == id; });
  };
  // At most chain.size() numbers can be taken, so the loop ends.
  for (std::uint64_t n = chain.size() + 1;; ++n) {
    std::string id = fmt::format("{}-{}", kind, n);
    if (!taken(id)) return id;
  }
}

// An unknown kind returns false and leaves the chain as it was.
bool append_new_effect(std::vector<Effect>& chain, std::string_view kind) {
  std::optional<Effect> effect = new_effect_instance(kind, unused_effect_id(chain, kind));
  if (!effect) return false;
  chain.push_back(std::move(*effect));
  return true;
}

MotionState evaluate_motion_effects(std::span<const Effect> effects, Time t, Time clip_duration) {
  MotionState state;
  const double ts = std::fmax(secs(t), 0.0);
  // The floor keeps the span above zero, since the zoom below divides by it.
  const double ds = std::fmax(secs(clip_duration), 0.000001);
  for (const Effect& effect : effects) {
    if (!effect.enabled) continue;
    const EffectSpec* spec = EffectSpec::lookup(effect.kind);
    if (spec == nullptr || spec->category != EffectCategory::Motion) continue;
    double local = ts;
    double span = ds;
    if (effect.time_range) {
      const TimeRange& r = *effect.time_range;
      // The range is half-open: an effect applies at its start but no longer at its end. Inside
      // it, local time and span are measured from the range instead of the clip.
      if (!(r.start <= t && t < r.end())) continue;
      local = std::fmax(secs(t - r.start), 0.0);
      span = std::fmax(secs(r.duration), 0.000001);
    }
    const float lt = static_cast<float>(local);
    const float d = static_cast<float>(span);
    // Parameters are sampled at t as passed in, not at the time local to the range, so keyframes
    // do not shift when a range is set.
    auto param = [&](std::string_view name) { return effect.param_at(name, t); };

    if (spec->kind == "fade") {
      const float in = std::fmax(param("in_secs"), 0.0f);
      const float out = std::fmax(param("out_secs"), 0.0f);
      float w = 1.0f;
      if (in > 0.0f && lt < in) w = smoothstep(lt / in);
      // When the two ramps overlap they multiply. With a span of 1, both fades 0.8 and local time
      // 0.5, each ramp gives about 0.684 and the opacity is about 0.467.
      if (out > 0.0f && out > d - lt) w = w * smoothstep((d - lt) / out);
      state.opacity = state.opacity * clamp01(w);
    } else if (spec->kind == "pop_in") {
      const float v = std::fmax(param("secs"), 0.01f);
      if (lt < v) {
        const float p = lt / v;
        const float e = smoothstep(p);
        // The sine is 0 at both ends, so the scale starts at 0 and settles at 1, with the
        // overshoot added in between. At p = 0.8 and an overshoot of 0.2 it is 0.118 + 0.896, just
        // above 1. Past the duration nothing is changed.
        const float k = std::sin(p * 3.1415927f) * std::fmax(param("overshoot"), 0.0f) + e;
        state.scale[0] = state.scale[0] * k;
        state.scale[1] = state.scale[1] * k;
        state.opacity = state.opacity * e;
      }
    } else if (spec->kind == "ken_burns") {
      const float z0 = std::fmax(param("zoom_start"), 1.0f);
      const float z1 = std::fmax(param("zoom_end"), 1.0f);
      const float e = smoothstep(lt / d);
      const float z = (z1 - z0) * e + z0;
      // The visible share of the frame is the inverse of the zoom: 1.25 shows 0.8 of it in each
      // direction.
      const float w = std::fmin(1.0f, std::fmax(0.01f, 1.0f / z));
      const float half = w * 0.5f;
      // Pan moves the centre within the part of the frame the crop leaves free. With w = 0.8 and a
      // full pan of 1 at the end, the centre is 0.2 * 0.5 + 0.5 = 0.6 and the crop runs from 0.2
      // to 1. The clamp keeps the window inside the frame for larger pans.
      auto centre = [&](float pan) {
        const float c = ((1.0f - w) * (pan * e)) * 0.5f + 0.5f;
        return std::fmin(1.0f - half, std::fmax(half, c));
      };
      const float cx = centre(param("pan_x"));
      const float cy = centre(param("pan_y"));
      state.crop = Rect{cx - half, cy - half, w, w};
    } else if (spec->kind == "drop_shadow") {
      state.shadow = DropShadow{param("offset_x"), param("offset_y"), Rgba8{0, 0, 0, 255}, clamp01(param("opacity"))};
    }
  }
  return state;
}

}  // namespace quarn::core
