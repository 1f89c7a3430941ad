#pragma once
// Effects: instances in a chain (`Effect`) name a row of the fixed registry by their
// kind and keep one animatable value per parameter. The registry gives each of the
// twelve kinds its label, description, category and parameters; the four motion
// effects are evaluated here into the `MotionState` the compositor applies to a layer.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/document/anim.hpp"
#include "quarn/core/json/value.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::core {

enum class EffectCategory : std::uint8_t { Motion = 0, Video = 1, Audio = 2 };

struct ParamSpec {
  std::string_view name;
  std::string_view label;
  float default_value;
  // 0, the only kind in the registry: a number edited between min and max.
  std::uint8_t value_kind;
  float min;
  float max;
};

struct EffectSpec {
  std::string_view kind;
  std::string_view label;
  std::string_view description;
  std::span<const ParamSpec> params;
  EffectCategory category;

  // The twelve rows in their fixed order.
  static std::span<const EffectSpec> all() noexcept;
  // Exact, case-sensitive; none for an unknown kind.
  static const EffectSpec* lookup(std::string_view kind) noexcept;
  // The category byte, 255 for an unknown kind.
  static std::uint8_t category_of(std::string_view kind) noexcept;
  // 0.0 when the kind or the name is unknown.
  static float param_default(std::string_view kind, std::string_view name) noexcept;
};

// Parameter name to value; the order of entries carries no meaning.
using EffectParams = std::map<std::string, Animatable<EffectValue>, std::less<>>;

// An object of parameter name to `Animatable<EffectValue>`; else "invalid type: {},
// expected a map". Names are kept whether the registry knows them or not.
[[nodiscard]] std::expected<EffectParams, json::ReadError> effect_params_from_json_value(const json::Value& v);

struct Effect {
  std::string id;
  std::string kind;
  bool enabled = true;
  std::optional<TimeRange> time_range;  // none: always
  EffectParams params;

  // The parameter at t when it is stored as a `Float` there, else the registry's
  // default (0.0 for an unknown kind or name).
  float param_at(std::string_view name, Time t) const;

  // {"id", "kind", "enabled", "time_range" (null when none), "params"}.
  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Effect, json::ReadError> from_json_value(const json::Value& v);
  [[nodiscard]] static std::expected<Effect, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<Effect, json::ReadError> from_json_array(const json::Value& array);

  friend bool operator==(const Effect&, const Effect&) = default;
};

// A new enabled instance with every parameter a constant `Float` of its default; none
// for a kind the registry does not know.
std::optional<Effect> new_effect_instance(std::string_view kind, std::string id);

// The id of an effect of `kind` about to be appended to `chain`: "{kind}-{n}" with n
// the chain's length after the addition, raised until no effect of the chain has it.
// The mixer carries filter state across plan rebuilds by id, so two effects of one
// chain sharing an id would trade state at every rebuild.
[[nodiscard]] std::string unused_effect_id(std::span<const Effect> chain, std::string_view kind);
// Appends a new instance of a registry kind under unused_effect_id; false (and the
// chain left alone) for a kind the registry does not know.
bool append_new_effect(std::vector<Effect>& chain, std::string_view kind);

struct DropShadow {
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  Rgba8 color{0, 0, 0, 255};
  float opacity = 0.0f;

  friend bool operator==(const DropShadow&, const DropShadow&) = default;
};

// A clip's motion effects at one time. The compositor multiplies the layer's opacity
// by `opacity`, scales it about its centre by `scale`, moves it by `offset`, uses a
// present `crop` instead of the clip's own and draws a present `shadow` beneath.
struct MotionState {
  std::optional<Rect> crop;
  std::optional<DropShadow> shadow;
  float opacity = 1.0f;
  std::array<float, 2> scale{1.0f, 1.0f};
  std::array<float, 2> offset{0.0f, 0.0f};

  friend bool operator==(const MotionState&, const MotionState&) = default;
};

// Walks the chain in order: disabled, unknown and non-motion effects are skipped;
// "fade" and "pop_in" multiply, the last "ken_burns" and "drop_shadow" win. t is the
// time within the clip; parameters are read at t.
MotionState evaluate_motion_effects(std::span<const Effect> effects, Time t, Time clip_duration);

}  // namespace quarn::core
