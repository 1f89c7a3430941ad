#pragma once
// The folder value/: the small exact value types everything else is built from
// (time, transforms, colours, copy-on-write lists, the contract check). Types here
// allocate nothing they do not hold, know nothing of files or the document, and
// include nothing of core outside this folder; their JSON forms are declared here
// and written against json/.
//
// Exact rational time. Every instant and length in the document is a `Time`
// (seconds as num / den), spans are `TimeRange`s and a sequence's rate is a
// `FrameRate`. Floats enter only through `time_from_secs`, which snaps to the
// nanosecond grid.
//
// `==` compares the two fields (1/2 != 2/4) while the order compares values
// (1/2 and 2/4 are equivalent), which is why `<=>` yields a weak ordering.
//
// Results that leave the 64-bit numerator / 32-bit denominator form never wrap: a
// denominator that does not fit is moved to the nearest value on the nanosecond
// grid, and a numerator that does not fit saturates to the largest magnitude.

#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>

#include "quarn/core/value/contract.hpp"

namespace quarn::core {

namespace json {
class Value;
class Writer;
struct ReadError;
}  // namespace json

namespace time_detail {

using i128 = __int128;
using u128 = unsigned __int128;

inline constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
inline constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint32_t kNanosPerSec = 1'000'000'000u;

// One division brings the larger operand below the smaller, then the binary (Stein's)
// algorithm finishes with shifts and subtractions instead of a division per step: the
// time sums of caption paging and clip timing run this by the hundred thousand.
constexpr std::uint64_t gcd_u64(std::uint64_t a, std::uint64_t b) noexcept {
  if (a < b) {
    const std::uint64_t t = a;
    a = b;
    b = t;
  }
  if (b == 0) return a;
  a %= b;
  if (a == 0) return b;
  const int shift = std::countr_zero(a | b);
  a >>= std::countr_zero(a);
  while (b != 0) {
    b >>= std::countr_zero(b);
    if (a > b) {
      const std::uint64_t t = a;
      a = b;
      b = t;
    }
    b -= a;
  }
  return a << shift;
}

constexpr u128 magnitude(i128 v) noexcept { return v < 0 ? u128(0) - u128(v) : u128(v); }

constexpr std::uint64_t magnitude64(std::int64_t v) noexcept {
  return v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
}

constexpr std::int64_t saturate_i64(i128 v) noexcept {
  if (v > i128(kI64Max)) return kI64Max;
  if (v < i128(kI64Min)) return kI64Min;
  return std::int64_t(v);
}

}  // namespace time_detail

// The one sample rate of the mix, the silence analysis, the loudness tools and the
// PCM cache: every sample position the program keeps counts at this rate.
inline constexpr std::uint32_t kMixSampleRate = 48'000;

struct Time {
  std::int64_t num = 0;
  std::uint32_t den = 1;

  // 0/1, the value wherever a time needs a default.
  static const Time ZERO;

  // Canonical num / den; den 0 is a contract violation.
  static constexpr Time create(std::int64_t num, std::uint32_t den) {
    if (den == 0) contract_violation("time denominator must be non-zero");
    if (num == 0) return Time{0, 1};
    const std::uint64_t g = time_detail::gcd_u64(time_detail::magnitude64(num), den);
    // num / g is exact; for num = INT64_MIN and g = 1 it stays INT64_MIN.
    const auto n = static_cast<std::int64_t>(static_cast<time_detail::i128>(num) / time_detail::i128(g));
    return Time{n, static_cast<std::uint32_t>(den / g)};
  }

  // ms / 1000 s in lowest terms.
  static constexpr Time from_millis(std::int64_t ms) {
    if (ms == 0) return Time{0, 1};
    return create(ms, 1000);
  }

  constexpr double as_secs_f64() const noexcept { return double(num) / double(den); }

  // Truncated toward zero; saturates where the result leaves 64 bits.
  constexpr std::int64_t as_millis() const { return scaled(1000); }
  constexpr std::int64_t as_micros() const { return scaled(1'000'000); }

  // Floor of (this × rate) on the sample grid; times before zero give sample 0.
  constexpr std::uint64_t to_samples_floor(std::uint32_t rate) const {
    using time_detail::i128;
    if (rate == 0) return 0;
    if (den == 0) division_by_zero();
    const i128 p = i128(num) * i128(rate);
    i128 q = p / i128(den);
    if (p - q * i128(den) < 0) q -= 1;
    if (q <= 0) return 0;
    if (q > i128(time_detail::kU64Max)) return time_detail::kU64Max;
    return std::uint64_t(q);
  }

  // Order helpers in the style of an ordered type: `max` returns `other` when the two
  // are equivalent, `min` returns this value.
  constexpr Time max(Time other) const noexcept { return other < *this ? *this : other; }
  constexpr Time min(Time other) const noexcept { return other < *this ? other : *this; }
  // lo must not come after hi (contract).
  constexpr Time clamp(Time lo, Time hi) const {
    if (hi < lo) contract_violation("assertion failed: min <= max");
    if (*this < lo) return lo;
    if (hi < *this) return hi;
    return *this;
  }

  constexpr Time operator-() const noexcept {
    return Time{num == time_detail::kI64Min ? time_detail::kI64Max : -num, den};
  }

  friend constexpr Time operator+(Time a, Time b) {
    if (a.num == 0) return b;
    if (b.num == 0) return a;
    return sum(a, time_detail::i128(b.num), b.den);
  }

  friend constexpr Time operator-(Time a, Time b) {
    if (a.num == 0) return -b;
    if (b.num == 0) return a;
    return sum(a, -time_detail::i128(b.num), b.den);
  }

  constexpr Time& operator+=(Time other) { return *this = *this + other; }
  constexpr Time& operator-=(Time other) { return *this = *this - other; }

  friend constexpr bool operator==(const Time&, const Time&) = default;

  friend constexpr std::weak_ordering operator<=>(Time a, Time b) noexcept {
    using time_detail::i128;
    const i128 l = i128(a.num) * i128(b.den);
    const i128 r = i128(b.num) * i128(a.den);
    if (l < r) return std::weak_ordering::less;
    if (r < l) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
  }

  // JSON form {"num": n, "den": d}; readers accept that object or [num, den] and
  // refuse a zero denominator.
  void to_json(json::Writer& writer) const;
  [[nodiscard]] static std::expected<Time, json::ReadError> from_json_value(const json::Value& value);
  [[nodiscard]] static std::expected<Time, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<Time, json::ReadError> from_json_array(const json::Value& array);

 private:
  constexpr std::int64_t scaled(std::int64_t per_second) const {
    using time_detail::i128;
    if (den == 0) division_by_zero();
    return time_detail::saturate_i64(i128(num) * i128(per_second) / i128(den));
  }

  // a + bn / bd with both numerators non-zero.
  static constexpr Time sum(Time a, time_detail::i128 bn, std::uint32_t bd) {
    using time_detail::i128;
    using time_detail::u128;
    if (a.den == 0) division_by_zero();
    if (bd == 0) division_by_zero();
    // The scale factors l / a.den and l / bd, found with 32-bit divisions.
    const auto g = static_cast<std::uint32_t>(time_detail::gcd_u64(a.den, bd));
    const std::uint32_t a_scale = bd / g;
    const std::uint32_t b_scale = a.den / g;
    const std::uint64_t l = std::uint64_t(b_scale) * bd;
    const i128 n = i128(a.num) * i128(a_scale) + bn * i128(b_scale);
    if (n == 0) return Time{0, 1};
    // Sums that fit 64 bits (nearly all) reduce without 128-bit division.
    if (n >= -i128(time_detail::kI64Max) && n <= i128(time_detail::kI64Max)) {
      const auto n64 = static_cast<std::int64_t>(n);
      const std::uint64_t h = time_detail::gcd_u64(l, time_detail::magnitude64(n64));
      if (h == 1 && l <= time_detail::kU32Max) return Time{n64, static_cast<std::uint32_t>(l)};
      const std::uint64_t d = l / h;
      if (d <= time_detail::kU32Max) return Time{n64 / static_cast<std::int64_t>(h), static_cast<std::uint32_t>(d)};
    }
    // The gcd takes the whole 128-bit magnitude: its low 64 bits alone would give a
    // wrong divisor for large sums.
    const std::uint64_t h = time_detail::gcd_u64(l, std::uint64_t(time_detail::magnitude(n) % u128(l)));
    return fit(n / i128(h), l / h);
  }

  // A reduced fraction n / d (d > 0) in the stored form.
  static constexpr Time fit(time_detail::i128 n, std::uint64_t d) {
    using time_detail::i128;
    using time_detail::u128;
    if (d > time_detail::kU32Max) {
      // Nearest nanosecond, halves away from zero; |n| < 2^97 here, so the product fits.
      const u128 mag = time_detail::magnitude(n) * time_detail::kNanosPerSec;
      u128 q = mag / d;
      if ((mag % d) * 2 >= d) q += 1;
      const i128 ns = n < 0 ? -i128(q) : i128(q);
      if (ns > i128(time_detail::kI64Max)) return Time{time_detail::kI64Max, 1};
      if (ns < i128(time_detail::kI64Min)) return Time{time_detail::kI64Min, 1};
      if (ns == 0) return Time{0, 1};
      return create(std::int64_t(ns), time_detail::kNanosPerSec);
    }
    if (n > i128(time_detail::kI64Max)) return Time{time_detail::kI64Max, 1};
    if (n < i128(time_detail::kI64Min)) return Time{time_detail::kI64Min, 1};
    return Time{std::int64_t(n), std::uint32_t(d)};
  }
};

inline constexpr Time Time::ZERO{0, 1};

// Seconds to the nanosecond grid, halves away from zero, saturating; NaN and the
// infinities give 0/1.
inline Time time_from_secs(double seconds) {
  using time_detail::kNanosPerSec;
  if ((std::bit_cast<std::uint64_t>(seconds) & 0x7fff'ffff'ffff'ffffull) > 0x7fef'ffff'ffff'ffffull) return Time::ZERO;
  const double y = std::round(seconds * 1'000'000'000.0);
  std::int64_t n;
  if (y >= 9223372036854775808.0) {
    n = time_detail::kI64Max;
  } else if (y <= -9223372036854775808.0) {
    n = time_detail::kI64Min;
  } else {
    n = static_cast<std::int64_t>(y);
  }
  if (n == 0) return Time::ZERO;
  const std::uint64_t g = time_detail::gcd_u64(time_detail::magnitude64(n), kNanosPerSec);
  const auto q = static_cast<std::int64_t>(static_cast<time_detail::i128>(n) / time_detail::i128(g));
  return Time{q, static_cast<std::uint32_t>(kNanosPerSec / g)};
}

// A half-open span [start, start + duration).
struct TimeRange {
  Time start;
  Time duration;

  // A negative duration is a contract violation.
  static constexpr TimeRange create(Time start, Time duration) {
    if (duration.num < 0) contract_violation("TimeRange duration cannot be negative");
    return TimeRange{start, duration};
  }

  // End before start is a contract violation.
  static constexpr TimeRange from_start_end(Time start, Time end) {
    if (end < start) contract_violation("end time must be >= start time");
    return TimeRange{start, end - start};
  }

  // Sample positions at the 48,000 Hz mix rate; the caller guarantees a <= b.
  static TimeRange from_samples_48k(std::uint64_t a, std::uint64_t b) {
    const Time s = time_from_secs(static_cast<double>(a) / double(kMixSampleRate));
    const Time e = time_from_secs(static_cast<double>(b) / double(kMixSampleRate));
    return create(s, e - s);
  }

  constexpr Time end() const { return start + duration; }

  constexpr bool contains(Time t) const { return start <= t && t < end(); }

  // The common part, or none when the ranges only touch or are apart.
  constexpr std::optional<TimeRange> intersection(const TimeRange& other) const {
    const Time s = start.max(other.start);
    const Time e = end().min(other.end());
    if (!(s < e)) return std::nullopt;
    return TimeRange{s, e - s};
  }

  friend constexpr bool operator==(const TimeRange&, const TimeRange&) = default;

  // JSON form {"start": Time, "duration": Time}.
  void to_json(json::Writer& writer) const;
  [[nodiscard]] static std::expected<TimeRange, json::ReadError> from_json_value(const json::Value& value);
  [[nodiscard]] static std::expected<TimeRange, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<TimeRange, json::ReadError> from_json_array(const json::Value& array);
};

// Frames per second as num / den (30/1, 30000/1001). Readers refuse a zero numerator
// or denominator, so a rate from a file can always step frames.
struct FrameRate {
  std::uint32_t num = 0;
  std::uint32_t den = 1;

  // Start of frame n: n × den / num seconds, the product saturating at the 64-bit
  // limits; num 0 is a contract violation.
  constexpr Time frame_time(std::int64_t n) const {
    return Time::create(time_detail::saturate_i64(time_detail::i128(n) * time_detail::i128(den)), num);
  }

  friend constexpr bool operator==(const FrameRate&, const FrameRate&) = default;

  // JSON form {"num": n, "den": d}.
  void to_json(json::Writer& writer) const;
  [[nodiscard]] static std::expected<FrameRate, json::ReadError> from_json_value(const json::Value& value);
  [[nodiscard]] static std::expected<FrameRate, json::ReadError> from_json_object(const json::Value& object);
  [[nodiscard]] static std::expected<FrameRate, json::ReadError> from_json_array(const json::Value& array);
};

}  // namespace quarn::core
