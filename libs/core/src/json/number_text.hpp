#pragma once
// Conversions of JSON number text to floating point, shared by the parser and the
// 32-bit field reader.

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace quarn::core::json::detail {

// Whether a number text that std::from_chars reported as out of range lies above the
// range (true) or below it (false): the decimal exponent of its first significant
// digit decides, since only extreme magnitudes are out of range.
inline bool out_of_range_is_overflow(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::int64_t exponent = 0;
  bool found = false;
  std::int64_t digits_before_point = 0;
  std::int64_t leading_zeros_after_point = 0;
  bool after_point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char c = text[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (found) {
      if (!after_point) ++digits_before_point;
      continue;
    }
    if (c != '0') {
      found = true;
      if (!after_point) ++digits_before_point;
    } else if (after_point) {
      ++leading_zeros_after_point;
    }
  }
  if (!found) return false;
  if (i < text.size()) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exponent < 100'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  const std::int64_t magnitude =
      digits_before_point > 0 ? digits_before_point - 1 + exponent : exponent - leading_zeros_after_point - 1;
  return magnitude > 0;
}

// The nearest value of type F to a JSON number text; an out-of-range magnitude
// becomes an infinity (or zero) of its sign. Returns none on malformed text.
template <typename F>
std::optional<F> nearest_float(std::string_view text) {
  F value{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return value;
  if (r.ec != std::errc::result_out_of_range) return std::nullopt;
  const bool negative = !text.empty() && text[0] == '-';
  const F magnitude = out_of_range_is_overflow(text) ? std::numeric_limits<F>::infinity() : F(0);
  return negative ? -magnitude : magnitude;
}

}  // namespace quarn::core::json::detail
