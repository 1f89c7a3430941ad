/*
 * Converts band values to pixels and back, reads a clip's value at a time, and builds edited
 * copies of gain and opacity animations. The editing functions leave their input as it was and
 * return a new animation, so the caller decides what to do with the result. Times passed in are
 * relative to the clip's start.
 */
#include "quarn/ui/timeline/bands.hpp"

#include <algorithm>

namespace quarn::ui {

namespace {

// A constant stays a constant; otherwise the values are replaced in a copy of the keys, whose
// times are kept.
template <class T, class F>
core::Animatable<T> map_values(const core::Animatable<T>& a, F&& f) {
  core::Animatable<T> out = a;
  if (const T* c = a.constant_value()) return core::Animatable<T>::constant(f(*c));
  if (auto* keys = out.keyframes()) {
    for (auto& k : *keys) k.value = f(k.value);
  }
  return out;
}

template <class T>
std::vector<core::Time> times_of(const core::Animatable<T>& a) {
  std::vector<core::Time> out;
  if (const auto* keys = a.keyframes()) {
    out.reserve(keys->size());
    for (const auto& k : *keys) out.push_back(k.time);
  }
  return out;
}

}  // namespace

// With range 2, top 10 and bottom 110, a value of 0.5 gives 110 - 100 * 0.25 = 85. Values outside
// the range stick to the edge.
float band_y(float value, float range, float top, float bottom) noexcept {
  return bottom - (bottom - top) * std::clamp(value / range, 0.0f, 1.0f);
}

// Inverse of band_y within the range: 85 in that same band gives 0.5 again. The floor of 1 pixel
// avoids dividing by zero when the band has no height.
float band_value_from_y(float y, float range, float top, float bottom) noexcept {
  return range * std::clamp((bottom - y) / std::max(bottom - top, 1.0f), 0.0f, 1.0f);
}

float band_value_at(const core::Clip& clip, bool is_video, core::Time local) {
  return is_video ? clip.transform.value_at(local).opacity : clip.gain.value_at(local);
}

// Clamping is done key by key, so keys that reach zero lose their spacing: 0.25 and 1.0 moved by
// -0.5 become 0 and 0.5. There is no upper limit here.
core::Animatable<float> offset_gain(const core::Animatable<float>& gain, float delta) {
  return map_values(gain, [delta](float v) { return std::max(v + delta, 0.0f); });
}

core::Animatable<core::Transform> offset_opacity(const core::Animatable<core::Transform>& transform, float delta) {
  return map_values(transform, [delta](core::Transform t) {
    t.opacity = std::clamp(t.opacity + delta, 0.0f, 1.0f);
    return t;
  });
}

core::Animatable<float> move_gain_keyframe(const core::Animatable<float>& gain, core::Time from, core::Time to,
                                           float v) {
  core::Animatable<float> out = gain;
  (void)out.move_keyframe(from, to);
  // The value is written at `to` whatever the move reported.
  out.set_at(to, v);
  return out;
}

core::Animatable<core::Transform> move_opacity_keyframe(const core::Animatable<core::Transform>& transform,
                                                        core::Time from, core::Time to, float v) {
  core::Animatable<core::Transform> out = transform;
  (void)out.move_keyframe(from, to);
  // The moved key is read back so that only its opacity changes and the rest of its transform is
  // kept. With no key at `to`, nothing is written.
  if (const auto* keys = out.keyframes()) {
    for (const auto& k : *keys) {
      if (k.time.num == to.num && k.time.den == to.den) {
        core::Transform t = k.value;
        t.opacity = std::clamp(v, 0.0f, 1.0f);
        out.set_at(to, t);
        // The loop must end here, since set_at may change the list being walked.
        break;
      }
    }
  }
  return out;
}

// A property that is constant yields an empty list.
std::vector<core::Time> keyframe_times_of(const core::Clip& clip, KeyframeProperty property) {
  switch (property) {
    case KeyframeProperty::Gain: return times_of(clip.gain);
    case KeyframeProperty::Crop: return times_of(clip.crop);
    case KeyframeProperty::Transform: break;
  }
  return times_of(clip.transform);
}

}  // namespace quarn::ui
