/*
 * Evaluates automation curves and looks up effect parameters by name, using straight lines between
 * points and holding the end values outside them.
 */
#include <algorithm>

#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {

// Needs at least one point, sorted by position; value_at handles the empty case.
float evaluate_points(const std::vector<AutomationPoint>& points, std::uint64_t position) noexcept {
  if (position <= points.front().first) return points.front().second;
  if (position >= points.back().first) return points.back().second;
  // The first point after position; the one before it is at or before position.
  const auto after = std::upper_bound(points.begin(), points.end(), position,
                                      [](std::uint64_t p, const AutomationPoint& q) { return p < q.first; });
  const auto& [o1, v1] = *after;
  // The early returns leave position strictly inside the range, so both neighbours exist. Points
  // (0, 0) and (100, 1) at position 25 give t = 0.25 and the value 0.25.
  const auto& [o0, v0] = *(after - 1);
  const std::uint64_t span = o1 > o0 ? o1 - o0 : 1;
  const std::uint64_t into = position > o0 ? position - o0 : 0;
  const float t = static_cast<float>(static_cast<double>(into) / static_cast<double>(span));
  return v0 + (v1 - v0) * t;
}

float ParamCurve::value_at(std::uint64_t position) const noexcept {
  return points.empty() ? value : evaluate_points(points, position);
}

// The pointer refers into params, so it is valid only while that entry stays in place.
const ParamCurve* AudioEffectInput::param(std::string_view name) const noexcept {
  for (const auto& [key, curve] : params) {
    if (key == name) return &curve;
  }
  return nullptr;
}

}  // namespace quarn::audio
