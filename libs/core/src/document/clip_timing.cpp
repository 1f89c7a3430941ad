// How long a clip lasts, which instants it covers and which source instant it shows.
// Values from a file are not checked against the constructors' contracts, so a
// negative span (src_out before src_in) is read as an empty one here.
#include <cmath>

#include "quarn/core/document/clip.hpp"

namespace quarn::core {

namespace {

bool positive_finite(float s) noexcept { return std::isfinite(s) && s > 0.0f; }

Time non_negative(Time d) noexcept { return d.num < 0 ? Time::ZERO : d; }

}  // namespace

float Clip::effective_speed() const noexcept {
  const MediaContent* m = media();
  if (m == nullptr || !positive_finite(m->speed)) return 1.0f;
  return std::fmin(100.0f, std::fmax(0.01f, m->speed));
}

Time Clip::timeline_duration() const {
  return std::visit(
      [](const auto& c) -> Time {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, MediaContent>) {
          const Time d = non_negative(c.src_out - c.src_in);
          if (!positive_finite(c.speed)) return d;
          float f = std::fmax(0.01f, c.speed);
          if (f > 100.0f) {
            f = 100.0f;
          } else if (f == 1.0f) {
            return d;
          }
          return time_from_secs(d.as_secs_f64() / static_cast<double>(f));
        } else {
          return non_negative(c.length);
        }
      },
      content);
}

bool Clip::contains_time(Time t) const {
  if (t < timeline_start) return false;
  return t < timeline_start + timeline_duration();
}

std::uint64_t Clip::timeline_sample_count(std::uint32_t rate) const {
  const Time end = timeline_start + timeline_duration();
  if (rate == 0) return 0;
  const std::uint64_t a = end.to_samples_floor(rate);
  const std::uint64_t b = timeline_start.to_samples_floor(rate);
  return a >= b ? a - b : 0;
}

Time Clip::source_time_at(Time t) const {
  const MediaContent* m = media();
  if (m == nullptr) return Time::ZERO;
  if (m->freeze_frame) return m->src_in;
  const Time u = t - timeline_start;
  const double e = static_cast<double>(effective_speed());
  return m->src_in + time_from_secs(u.as_secs_f64() * e);
}

Time Clip::local_time(Time t) const {
  const Time u = t - timeline_start;
  const Time d = timeline_duration();
  if (u < Time::ZERO) return Time::ZERO;
  if (d < u) return d;
  return u;
}

}  // namespace quarn::core
