#include "quarn/core/document/anim.hpp"

#include <cmath>
#include <limits>

namespace quarn::core::anim_detail {

float span_weight(Interpolation interpolation, float f) noexcept {
  if (interpolation != Interpolation::EaseInOut) return f;
  const float s = std::fmin(1.0f, std::fmax(0.0f, f));
  return (3.0f - 2.0f * s) * (s * s);
}

float time_fraction(Time e, Time d) noexcept {
  const double top = static_cast<double>(e.num) * static_cast<double>(d.den);
  const double bottom = static_cast<double>(d.num) * static_cast<double>(e.den);
  return static_cast<float>(top / bottom);
}

long double eased_points_estimate(Time from, Time to, Time step, const std::optional<TimeRange>& window) noexcept {
  auto secs = [](Time t) { return static_cast<long double>(t.num) / static_cast<long double>(t.den); };
  long double a = secs(from);
  long double b = secs(to);
  if (window) {
    a = std::fmax(a, secs(window->start));
    b = std::fmin(b, secs(window->start) + secs(window->duration));
  }
  if (!(a < b)) return 0;
  return (b - a) / secs(step) + 1.0L;
}

Time widen_step(Time step, std::uint64_t factor) {
  using time_detail::i128;
  const i128 n = i128(step.num) * i128(factor);
  if (n > i128(std::numeric_limits<std::int64_t>::max())) return Time{std::numeric_limits<std::int64_t>::max(), 1};
  return Time::create(static_cast<std::int64_t>(n), step.den);
}

std::optional<Time> exact_sum(Time a, Time b) {
  // Sampling only ever adds a positive step; a sum that does not move forward has
  // saturated (or been rounded onto a coarser grid) and would never reach the end.
  const Time r = a + b;
  if (!(a < r)) return std::nullopt;
  return r;
}

}  // namespace quarn::core::anim_detail
