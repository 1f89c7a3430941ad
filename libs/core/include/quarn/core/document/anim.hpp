#pragma once
// Values that change over time: a constant or a list of keyframes joined by hold,
// linear or eased spans. Clip crop, transform and gain and every effect parameter
// are `Animatable`s; times are in the owner's time base (for clip properties, the
// time within the clip), never converted here.
//
// Keyframes are found by their exact time (same numerator and denominator) to be
// replaced, moved or removed, while searches and ordering use the value of `Time`.
//
// A keyframe list is shared between copies until one of them is written (undo
// snapshots copy every clip of an edited track; their curves stay one object).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/core/value/time.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::core {

enum class Interpolation : std::uint8_t { Hold = 0, Linear = 1, EaseInOut = 2 };

// "Hold", "Linear", "EaseInOut".
std::string_view interpolation_name(Interpolation i) noexcept;
// A name string or a one-key object of a name and null.
[[nodiscard]] std::expected<Interpolation, json::ReadError> interpolation_from_json_value(const json::Value& v);

// Stored form of both templates below, for T = float, Rect, Transform, EffectValue:
// a keyframe is {"time", "value", "interpolation"} or [time, value, interpolation];
// an animatable is adjacently tagged, {"type": "Constant" | "Keyframed", "value": ...}
// with the keys in either order, or [tag, content]. Keyframe lists are taken as they
// stand, neither sorted nor checked.
template <class T>
struct Keyframe {
  Time time;
  T value{};
  Interpolation interpolation = Interpolation::Linear;

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Keyframe, json::ReadError> from_json_value(const json::Value& v);

  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

// Per value type: the value of an empty keyframe list, the blend of two values by a
// weight, and equality as `keyframes_eq` sees it. Specialised beside each type.
template <class T>
struct AnimTraits;

namespace anim_detail {
inline float mix(float a, float b, float w) noexcept { return ((b - a) * w) + a; }
}  // namespace anim_detail

template <>
struct AnimTraits<float> {
  static float empty_value() noexcept { return 0.0f; }
  static float blend(float a, float b, float w) noexcept { return anim_detail::mix(a, b, w); }
  static bool equal(float a, float b) noexcept { return a == b; }
};

template <>
struct AnimTraits<Rect> {
  static Rect empty_value() noexcept { return Rect{}; }
  static Rect blend(const Rect& a, const Rect& b, float w) noexcept {
    using anim_detail::mix;
    return Rect{mix(a.x, b.x, w), mix(a.y, b.y, w), mix(a.width, b.width, w), mix(a.height, b.height, w)};
  }
  static bool equal(const Rect& a, const Rect& b) noexcept { return a == b; }
};

// Rotation blends as a plain number (no wrap-around); opacity is not clamped.
template <>
struct AnimTraits<Transform> {
  static Transform empty_value() noexcept { return Transform::identity(); }
  static Transform blend(const Transform& a, const Transform& b, float w) noexcept {
    using anim_detail::mix;
    Transform r;
    r.position = {mix(a.position[0], b.position[0], w), mix(a.position[1], b.position[1], w)};
    r.scale = {mix(a.scale[0], b.scale[0], w), mix(a.scale[1], b.scale[1], w)};
    r.rotation = mix(a.rotation, b.rotation, w);
    r.opacity = mix(a.opacity, b.opacity, w);
    return r;
  }
  static bool equal(const Transform& a, const Transform& b) noexcept { return a == b; }
};

// Ints, flags, texts and spans between different kinds hold the first value.
template <>
struct AnimTraits<EffectValue> {
  static EffectValue empty_value() { return EffectValue::make_float(0.0f); }
  static EffectValue blend(const EffectValue& a, const EffectValue& b, float w) { return EffectValue::lerp(a, b, w); }
  static bool equal(const EffectValue& a, const EffectValue& b) { return a == b; }
};

namespace anim_detail {

// Weight of the span from k0 at time fraction f (already rounded to a float).
float span_weight(Interpolation interpolation, float f) noexcept;

// (e / d) as the ratio of two times, each integer taken as a 64-bit float, the quotient
// rounded to a 32-bit float.
float time_fraction(Time e, Time d) noexcept;

// Upper bound on the points one curve may give the mixer; past it the sampling of
// eased spans is thinned (see `sample_points`).
inline constexpr std::size_t kMaxCurvePoints = 100'000;

// Number of step-grid points strictly inside the open span (from, to), clipped to
// [lo, hi] when a window is given; an estimate in long double, used only to thin.
long double eased_points_estimate(Time from, Time to, Time step, const std::optional<TimeRange>& window) noexcept;

// step × factor, saturating instead of overflowing. Not noexcept: `Time::create` and
// the sum below report a zero denominator as a contract violation.
Time widen_step(Time step, std::uint64_t factor);

// a + b as `Time` adds it (moved to the nanosecond grid when the exact denominator
// leaves 32 bits), or none when that sum does not lie after a: it saturated or was
// rounded back, and would stall a sampling walk.
std::optional<Time> exact_sum(Time a, Time b);

}  // namespace anim_detail

template <class T>
class Animatable {
 public:
  using KeyframeList = std::vector<Keyframe<T>>;
  using Point = std::pair<Time, T>;

  Animatable() = default;
  static Animatable constant(T value) {
    Animatable a;
    a.data_ = std::move(value);
    return a;
  }
  static Animatable keyframed(KeyframeList keyframes) {
    Animatable a;
    a.data_ = std::make_shared<KeyframeList>(std::move(keyframes));
    return a;
  }

  bool is_keyframed() const noexcept { return std::holds_alternative<SharedList>(data_); }
  // The constant's value, or none for a keyframed value.
  const T* constant_value() const noexcept { return std::get_if<T>(&data_); }
  // The keyframe list, or none for a constant. The writable form first gives this
  // copy a list of its own when another copy still shares it.
  const KeyframeList* keyframes() const noexcept {
    const SharedList* p = std::get_if<SharedList>(&data_);
    return p != nullptr ? p->get() : nullptr;
  }
  KeyframeList* keyframes() {
    SharedList* p = std::get_if<SharedList>(&data_);
    if (p == nullptr) return nullptr;
    if (p->use_count() > 1) *p = std::make_shared<KeyframeList>(**p);
    return p->get();
  }

  T value_at(Time t) const {
    if (const T* c = constant_value()) return *c;
    const KeyframeList& keys = *keyframes();
    if (keys.empty()) return AnimTraits<T>::empty_value();
    const auto after =
        std::upper_bound(keys.begin(), keys.end(), t, [](const Time& x, const Keyframe<T>& k) { return x < k.time; });
    const auto i = static_cast<std::size_t>(after - keys.begin());
    if (i == 0) return keys.front().value;
    if (i == keys.size()) return keys.back().value;
    const Keyframe<T>& k0 = keys[i - 1];
    const Keyframe<T>& k1 = keys[i];
    const Time d = k1.time - k0.time;
    if (d.num <= 0) return k1.value;
    if (k0.interpolation == Interpolation::Hold) return k0.value;
    const float w = anim_detail::span_weight(k0.interpolation, anim_detail::time_fraction(t - k0.time, d));
    return AnimTraits<T>::blend(k0.value, k1.value, w);
  }

  void set_at(Time t, T v) {
    KeyframeList* keys = keyframes();
    if (keys == nullptr) {
      data_ = std::move(v);
      return;
    }
    const auto p = lower_bound(*keys, t);
    if (p != keys->end() && p->time == t) {
      p->value = std::move(v);
      return;
    }
    keys->insert(p, Keyframe<T>{t, std::move(v), Interpolation::Linear});
  }

  void start_keyframing(Time t) {
    if (T* c = std::get_if<T>(&data_)) {
      T v = std::move(*c);
      data_ = std::make_shared<KeyframeList>(KeyframeList{Keyframe<T>{t, std::move(v), Interpolation::Linear}});
    }
  }

  bool move_keyframe(Time from, Time to) {
    const std::optional<std::size_t> at = find_exact(from);
    if (!at) return false;
    KeyframeList* keys = keyframes();
    const auto found = keys->begin() + static_cast<std::ptrdiff_t>(*at);
    Keyframe<T> moved = std::move(*found);
    keys->erase(found);
    moved.time = to;
    const auto p = lower_bound(*keys, to);
    if (p != keys->end() && p->time == to) {
      *p = std::move(moved);
    } else {
      keys->insert(p, std::move(moved));
    }
    return true;
  }

  bool remove_keyframe(Time t) {
    const std::optional<std::size_t> at = find_exact(t);
    if (!at) return false;
    KeyframeList* keys = keyframes();
    const auto found = keys->begin() + static_cast<std::ptrdiff_t>(*at);
    T value = std::move(found->value);
    keys->erase(found);
    if (keys->empty()) data_ = std::move(value);
    return true;
  }

  // The same curve with every value multiplied by factor (gain curves).
  // A member template, so that explicit instantiations for the other T skip it
  // (clang 14 instantiates a constrained plain member there and fails).
  template <class U = T>
  requires std::is_same_v<U, float> Animatable scaled(float factor)
  const {
    if (const T* c = constant_value()) return constant(*c * factor);
    KeyframeList keys = *keyframes();
    for (Keyframe<T>& k : keys) k.value *= factor;
    return keyframed(std::move(keys));
  }

  // Points that a consumer joins with straight lines; empty for a constant. step
  // must be positive. Keyframes give their own points, a hold span a second point at
  // the next keyframe's time, an eased span a point every step strictly inside it.
  //
  // A curve whose points stay within the cap comes out exactly like that. Past the
  // cap (keyframes far apart, as a file can hold), eased spans are sampled only
  // where they meet the window (the clip's span, when given), bracketed by points at
  // the window's edges, and the step is widened until the whole curve fits the cap
  // again (keyframe and hold points are always kept).
  std::vector<Point> sample_points(Time step) const { return sample_points_within(step, std::nullopt); }
  std::vector<Point> sample_points(Time step, const TimeRange& window) const {
    return sample_points_within(step, window);
  }

  void to_json(json::Writer& w) const;
  [[nodiscard]] static std::expected<Animatable, json::ReadError> from_json_value(const json::Value& v);

  // Re-bases every keyframe time by t − offset (a clip's head cut by offset keeps its
  // keyframes at their instants on the sequence); constants are left alone.
  void rebase(Time offset);

  friend bool operator==(const Animatable& a, const Animatable& b) {
    if (a.is_keyframed() != b.is_keyframed()) return false;
    if (const T* c = a.constant_value()) return AnimTraits<T>::equal(*c, *b.constant_value());
    return keyframes_eq(*a.keyframes(), *b.keyframes());
  }

  static bool keyframes_eq(const KeyframeList& a, const KeyframeList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a[i].time == b[i].time) || a[i].interpolation != b[i].interpolation ||
          !AnimTraits<T>::equal(a[i].value, b[i].value)) {
        return false;
      }
    }
    return true;
  }

 private:
  using SharedList = std::shared_ptr<KeyframeList>;

  // Index of the keyframe stored at exactly t, read without unsharing the list.
  std::optional<std::size_t> find_exact(Time t) const {
    const KeyframeList* keys = keyframes();
    if (keys == nullptr) return std::nullopt;
    for (std::size_t i = 0; i < keys->size(); ++i) {
      if ((*keys)[i].time == t) return i;
    }
    return std::nullopt;
  }

  static typename KeyframeList::iterator lower_bound(KeyframeList& keys, Time t) {
    return std::lower_bound(keys.begin(), keys.end(), t,
                            [](const Keyframe<T>& k, const Time& x) { return k.time < x; });
  }

  std::vector<Point> sample_points_within(Time step, const std::optional<TimeRange>& window) const;
  bool sample_exact(Time step, std::vector<Point>& out) const;
  void sample_thinned(Time step, const std::optional<TimeRange>& window, std::vector<Point>& out) const;

  // Never a null list: every keyframed value is made with one.
  std::variant<T, SharedList> data_{T{}};
};

template <class T>
bool keyframes_eq(const std::vector<Keyframe<T>>& a, const std::vector<Keyframe<T>>& b) {
  return Animatable<T>::keyframes_eq(a, b);
}

// t − d, the re-basing of one keyframe time when a clip's head is cut by d.
inline Time keyframe_time_after_head_cut(Time t, Time d) { return t - d; }

template <class T>
void Animatable<T>::rebase(Time offset) {
  if (KeyframeList* keys = keyframes()) {
    for (Keyframe<T>& k : *keys) k.time = keyframe_time_after_head_cut(k.time, offset);
  }
}

template <class T>
std::vector<typename Animatable<T>::Point> Animatable<T>::sample_points_within(
    Time step, const std::optional<TimeRange>& window) const {
  std::vector<Point> out;
  if (!is_keyframed() || step.num <= 0 || step.den == 0) return out;
  if (sample_exact(step, out)) return out;
  out.clear();
  sample_thinned(step, window, out);
  return out;
}

// The plain walk; gives up (false) as soon as the curve passes the cap.
template <class T>
bool Animatable<T>::sample_exact(Time step, std::vector<Point>& out) const {
  const KeyframeList& keys = *keyframes();
  for (std::size_t j = 0; j < keys.size(); ++j) {
    const Keyframe<T>& k = keys[j];
    out.emplace_back(k.time, k.value);
    if (out.size() > anim_detail::kMaxCurvePoints) return false;
    if (j + 1 == keys.size()) break;
    const Keyframe<T>& next = keys[j + 1];
    if (k.interpolation == Interpolation::Hold) {
      out.emplace_back(next.time, k.value);
    } else if (k.interpolation == Interpolation::EaseInOut) {
      std::optional<Time> u = anim_detail::exact_sum(k.time, step);
      while (u && *u < next.time) {
        out.emplace_back(*u, value_at(*u));
        if (out.size() > anim_detail::kMaxCurvePoints) return false;
        u = anim_detail::exact_sum(*u, step);
      }
      if (!u) return false;
    }
  }
  return out.size() <= anim_detail::kMaxCurvePoints;
}

template <class T>
void Animatable<T>::sample_thinned(Time step, const std::optional<TimeRange>& window, std::vector<Point>& out) const {
  const KeyframeList& keys = *keyframes();
  long double eased = 0;
  for (std::size_t j = 0; j + 1 < keys.size(); ++j) {
    if (keys[j].interpolation == Interpolation::EaseInOut) {
      eased += anim_detail::eased_points_estimate(keys[j].time, keys[j + 1].time, step, window);
    }
  }
  const std::size_t fixed = 2 * keys.size();
  const std::size_t budget = fixed < anim_detail::kMaxCurvePoints / 2 ? anim_detail::kMaxCurvePoints - fixed
                                                                      : anim_detail::kMaxCurvePoints / 2;
  Time wide = step;
  if (eased > static_cast<long double>(budget)) {
    const long double factor = eased / static_cast<long double>(budget) + 1.0L;
    wide = anim_detail::widen_step(step, factor >= 1.8e19L ? UINT64_MAX : static_cast<std::uint64_t>(factor));
  }
  const std::optional<Time> lo = window ? std::optional<Time>(window->start) : std::nullopt;
  const std::optional<Time> hi = window ? std::optional<Time>(window->end()) : std::nullopt;
  for (std::size_t j = 0; j < keys.size(); ++j) {
    const Keyframe<T>& k = keys[j];
    out.emplace_back(k.time, k.value);
    if (j + 1 == keys.size()) break;
    const Keyframe<T>& next = keys[j + 1];
    if (k.interpolation == Interpolation::Hold) {
      out.emplace_back(next.time, k.value);
      continue;
    }
    if (k.interpolation != Interpolation::EaseInOut || !(k.time < next.time)) continue;
    // The part of the span inside the window, with its edges as points of their own
    // so that the straight lines agree with the curve where the clip plays.
    const Time from = lo && k.time < *lo ? *lo : k.time;
    const Time to = hi && *hi < next.time ? *hi : next.time;
    if (!(from < to)) continue;
    if (k.time < from) out.emplace_back(from, value_at(from));
    std::optional<Time> u = anim_detail::exact_sum(from, wide);
    while (u && *u < to) {
      out.emplace_back(*u, value_at(*u));
      u = anim_detail::exact_sum(*u, wide);
    }
    if (to < next.time) out.emplace_back(to, value_at(to));
  }
}

}  // namespace quarn::core
