#pragma once
// One clip's sound as the mixer plays it: where it lands on the output, which buffer
// it reads from where and how fast, and its gain, fades and gain curve, all in
// samples at the mix rate. No `Time` reaches the audio thread; the conversion from
// the document happens once, when the segment is built.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/core/document/anim.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::audio {

// (position on the sample grid, value); the mixer interpolates linearly in between.
using AutomationPoint = std::pair<std::uint64_t, float>;

struct MixSegment {
  std::string clip_id;
  // The audio buffer to read: the clip's media id, or its stretch key when a
  // pitch-preserving render of it is loaded.
  std::string source_key;
  // The clip's gain curve, positions counted from the clip's first output sample;
  // empty when the clip gain is a constant.
  std::vector<AutomationPoint> gain_points;
  std::uint64_t track_index = 0;
  std::uint64_t start_sample = 0;
  std::uint64_t length = 0;
  std::uint64_t source_offset = 0;
  std::uint64_t fade_in = 0;   // at most length / 2
  std::uint64_t fade_out = 0;  // at most length / 2
  float gain = 1.0f;           // never negative
  float rate_factor = 1.0f;    // buffer frames advanced per output frame
  // Always 0: the renderer keeps no per-segment state, so a plan stays shareable.
  std::uint64_t cursor = 0;

  friend bool operator==(const MixSegment&, const MixSegment&) = default;
};

// Speed as clips play it: clamped to [0.01, 100], 1 when not finite or not above 0.
[[nodiscard]] inline float effective_speed(float speed) noexcept {
  if (!std::isfinite(speed) || !(speed > 0.0f)) return 1.0f;
  return speed < 0.01f ? 0.01f : (speed > 100.0f ? 100.0f : speed);
}

// Fade lengths on the sample grid, each capped at half the segment.
[[nodiscard]] inline std::uint64_t capped_fade(std::uint64_t fade_samples, std::uint64_t length) noexcept {
  const std::uint64_t half = length / 2;
  return fade_samples < half ? fade_samples : half;
}

// The segment gain: the factor times the clip's constant gain, or the factor alone
// for a keyframed gain (which then acts through the gain points); never negative,
// NaN becomes 0.
[[nodiscard]] inline float segment_gain(float factor, std::optional<float> constant_gain) noexcept {
  const float g = constant_gain ? factor * *constant_gain : factor;
  return g > 0.0f ? g : 0.0f;
}

// What a stretch key is made of; the document fills it from a clip.
struct StretchKeyParts {
  std::string_view source_id;
  std::int64_t src_in_num = 0;
  std::uint32_t src_in_den = 1;
  std::int64_t src_out_num = 0;
  std::uint32_t src_out_den = 1;
  float speed = 1.0f;  // the clip's speed as stored
  bool preserve_pitch = false;
  bool is_media = true;            // titles, art and stills never stretch
  std::uint64_t sample_count = 0;  // the clip's timeline length in samples
};

// Clips shorter than this on the timeline are never stretched.
inline constexpr std::uint64_t kMinStretchSamples = 2048;

// Whether a media clip stored with this speed and pitch setting may have a
// pitch-preserving render at all; its length decides the rest. Cheaper than the key.
[[nodiscard]] bool stretch_applies(float speed, bool preserve_pitch) noexcept;

// Names the pitch-preserving render of a clip, or none when the clip plays at its
// own pitch anyway: "{source}#s#{in num}_{in den}#{out num}_{out den}#{samples}".
[[nodiscard]] std::optional<std::string> stretch_key(const StretchKeyParts& parts);

// Places curve points on the sample grid. When the first point lies before time 0,
// every point at or before 0 is dropped and (0, start value) put first, so that the
// curve starts with its value at 0; a list starting at 0 or later is kept as it is.
[[nodiscard]] std::vector<AutomationPoint> automation_in_samples(std::vector<std::pair<core::Time, float>> points,
                                                                 float start_value, std::uint32_t rate);

// A clip's gain curve as segment gain points: none for a constant gain, else the
// curve sampled every 1/100 s where it is not linear, anchored at 0.
[[nodiscard]] std::vector<AutomationPoint> gain_points_in_samples(const core::Animatable<float>& gain,
                                                                  std::uint32_t rate);

}  // namespace quarn::audio
