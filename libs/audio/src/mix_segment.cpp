/*
 * Prepares what a mix segment needs before playback: whether its audio has to be time-stretched, a
 * key that identifies the stretch, and its gain automation in samples. gain_points_in_samples
 * samples the curve and hands the points to automation_in_samples. That function looks at the
 * first point alone to see whether any lie before 0, so the points must be in time order.
 */
#include "quarn/audio/mix_segment.hpp"

#include <cmath>

#include <fmt/format.h>

namespace quarn::audio {

bool stretch_applies(float speed, bool preserve_pitch) noexcept {
  if (!preserve_pitch) return false;
  if (!std::isfinite(speed) || !(speed > 0.0f)) return false;
  // One step of float precision around 1 (2^-23) still counts as unchanged speed.
  return !(std::fabs(effective_speed(speed) - 1.0f) < 1.1920929e-7f);
}

std::optional<std::string> stretch_key(const StretchKeyParts& parts) {
  if (!parts.is_media || !stretch_applies(parts.speed, parts.preserve_pitch)) return std::nullopt;
  if (parts.sample_count < kMinStretchSamples) return std::nullopt;
  return fmt::format("{}#s#{}_{}#{}_{}#{}", parts.source_id, parts.src_in_num, parts.src_in_den, parts.src_out_num,
                     parts.src_out_den, parts.sample_count);
}

std::vector<AutomationPoint> automation_in_samples(std::vector<std::pair<core::Time, float>> points, float start_value,
                                                   std::uint32_t rate) {
  // Points at or before 0 collapse into a single one at 0: points at -1 s, 0 s and 1 s become
  // start_value at 0 and the point at 1 s.
  if (!points.empty() && points.front().first.num < 0) {
    std::erase_if(points, [](const std::pair<core::Time, float>& p) { return p.first.num <= 0; });
    points.insert(points.begin(), {core::Time::ZERO, start_value});
  }
  std::vector<AutomationPoint> out;
  out.reserve(points.size());
  for (const auto& [t, v] : points) out.emplace_back(t.to_samples_floor(rate), v);
  return out;
}

std::vector<AutomationPoint> gain_points_in_samples(const core::Animatable<float>& gain, std::uint32_t rate) {
  // The mixer reads an empty list as a constant curve of 1.0.
  if (!gain.is_keyframed()) return {};
  auto points = gain.sample_points(core::Time::create(1, 100));
  // The value at 0 matters only when the curve starts before it.
  const float start = !points.empty() && points.front().first.num < 0 ? gain.value_at(core::Time::ZERO) : 0.0f;
  return automation_in_samples(std::move(points), start, rate);
}

}  // namespace quarn::audio
