// How long a clip lasts, which instants it covers and which source instant it shows.
// Values from a file are not checked against the constructors' contracts, so a
// negative span (src_out before src_in) is read as an empty one here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "quarn/core/document/clip.hpp"

namespace quarn::core {

namespace {

bool positive_finite(float s) noexcept { return std::isfinite(s) && s > 0.0f; }

Time non_negative(Time d) noexcept { return d.num < 0 ? Time::ZERO : d; }

using i128 = __int128;

// num / den over a common multiple of the operands' denominators, not reduced.
struct Fraction {
  i128 num = 0;
  std::uint64_t den = 1;
};

// a + b where Time's sum would be exact: a common denominator within 32 bits (so no
// rounding to nanoseconds) and a numerator within 64 bits (so no saturation); the
// reduced form has a denominator dividing this one and a smaller numerator. Nothing
// where the sum might round or saturate; the caller then takes Time's own road.
std::optional<Fraction> exact_sum(Fraction a, Fraction b) noexcept {
  constexpr std::uint64_t kMaxDen = 0xffffffffull;
  std::uint64_t l = 0;
  if (a.den == b.den) {
    l = a.den;
  } else if (a.den % b.den == 0) {
    l = a.den;
  } else if (b.den % a.den == 0) {
    l = b.den;
  } else {
    l = a.den * b.den;  // both within 32 bits
  }
  if (l > kMaxDen) return std::nullopt;
  const i128 n = a.num * i128(l / a.den) + b.num * i128(l / b.den);
  constexpr i128 kMax = i128(0x7fffffffffffffffll);
  if (n > kMax || n < -kMax) return std::nullopt;
  return Fraction{n, l};
}

Fraction fraction(Time t) noexcept { return {i128(t.num), t.den}; }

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

namespace {

// The end as timeline_end() gives it, without reducing the fractions, where that is
// exact; a timeline search asks this of every clip.
std::optional<Fraction> exact_end(const Clip& clip) noexcept {
  Fraction d;
  if (const MediaContent* m = clip.media()) {
    if (positive_finite(m->speed) && m->speed != 1.0f) return std::nullopt;
    if (m->src_in.den == 0 || m->src_out.den == 0) return std::nullopt;
    const auto span = exact_sum(fraction(m->src_out), Fraction{-i128(m->src_in.num), m->src_in.den});
    if (!span) return std::nullopt;
    if (span->num > 0) d = *span;
  } else {
    const Time length = std::visit(
        [](const auto& c) -> Time {
          if constexpr (requires { c.length; }) {
            return c.length;
          } else {
            return Time::ZERO;
          }
        },
        clip.content);
    if (length.den == 0) return std::nullopt;
    if (length.num > 0) d = fraction(length);
  }
  if (clip.timeline_start.den == 0) return std::nullopt;
  return exact_sum(fraction(clip.timeline_start), d);
}

}  // namespace

bool Clip::contains_time(Time t) const {
  // Media at its own speed with one denominator throughout, the usual clip: the end
  // is one 64-bit sum, the number exact_end gives (whose road the overflows take).
  const std::uint32_t den = timeline_start.den;
  if (const MediaContent* m = media(); m != nullptr && den != 0 && m->src_in.den == den && m->src_out.den == den &&
                                       t.den == den && !(positive_finite(m->speed) && m->speed != 1.0f)) {
    std::int64_t span = 0, end = 0;
    if (!__builtin_sub_overflow(m->src_out.num, m->src_in.num, &span) && span != INT64_MIN &&
        !__builtin_add_overflow(timeline_start.num, std::max<std::int64_t>(span, 0), &end) && end != INT64_MIN)
      return !(t.num < timeline_start.num) && t.num < end;
  }
  if (t < timeline_start) return false;
  if (const auto end = exact_end(*this)) return i128(t.num) * i128(end->den) < end->num * i128(t.den);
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
