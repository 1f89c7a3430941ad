#pragma once
// The gain and opacity bands drawn over clips, their keyframe dots and the keyframe
// markers of the selected clip: the value mapping and the curve edits the gestures
// on them produce.

#include <vector>

#include "quarn/core/document/clip.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/timeline/events.hpp"

namespace quarn::ui {

// The top of a band's range: gain 2 (unity at half height), opacity 1.
inline constexpr float kGainBandRange = 2.0f;
inline constexpr float kOpacityBandRange = 1.0f;

// y of a value in a band from `top` to `bottom`, and the value at a y.
float band_y(float value, float range, float top, float bottom) noexcept;
float band_value_from_y(float y, float range, float top, float bottom) noexcept;

// The clip's opacity (video) or gain at clip-local `local`.
float band_value_at(const core::Clip& clip, bool is_video, core::Time local);

// Every value (the constant's or each keyframe's) moved by delta, never below 0.
core::Animatable<float> offset_gain(const core::Animatable<float>& gain, float delta);
// Every opacity moved by delta, kept within [0, 1].
core::Animatable<core::Transform> offset_opacity(const core::Animatable<core::Transform>& transform, float delta);
// The keyframe at `from` moved to `to`, then the value at `to` set to v.
core::Animatable<float> move_gain_keyframe(const core::Animatable<float>& gain, core::Time from, core::Time to,
                                           float v);
// The keyframe at `from` moved to `to`, then its opacity set to clamp(v, 0, 1).
core::Animatable<core::Transform> move_opacity_keyframe(const core::Animatable<core::Transform>& transform,
                                                        core::Time from, core::Time to, float v);
// The keyframe times of the clip's gain, crop or transform; empty for a constant.
std::vector<core::Time> keyframe_times_of(const core::Clip& clip, KeyframeProperty property);

}  // namespace quarn::ui
