#pragma once
// Shortest round-trip decimal digits of a float, laid out in the two forms the
// program uses: the file form of 32-bit floats and the form of 64-bit floats in
// reading errors.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quarn::core::json::detail {

struct Digits {
  std::string digits;  // significant digits, no point, no sign
  int exponent = 0;    // scientific exponent of the first digit
  bool negative = false;
};

// `x` finite and non-zero.
template <typename F>
Digits shortest_digits(F x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits += *p;
  }
  if (p < r.ptr) {
    // to_chars does not terminate its output: parse the exponent within its bounds.
    const char* e = p + 1;
    if (e < r.ptr && *e == '+') ++e;
    std::from_chars(e, r.ptr, d.exponent);
  }
  return d;
}

// Plain decimal layout of digits with scientific exponent e, ".0" for whole numbers.
inline void append_plain(std::string& out, const Digits& d) {
  const int len = static_cast<int>(d.digits.size());
  const int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= len) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - len), '0');
    out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(point));
  }
}

// "1e13", "1.5e-7": digits with a point after the first, exponent without "+".
inline void append_exponent(std::string& out, const Digits& d) {
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += std::to_string(d.exponent);
}

// A 32-bit float as files hold it: plain while the exponent is within [-6, 12].
inline std::string file_form(float x) {
  if (x == 0.0f) return std::signbit(x) ? "-0.0" : "0.0";
  const Digits d = shortest_digits(x);
  std::string out;
  if (d.negative) out += '-';
  if (d.exponent >= -6 && d.exponent <= 12) {
    append_plain(out, d);
  } else {
    append_exponent(out, d);
  }
  return out;
}

// A 64-bit float as reading errors show it: plain within [1e-4, 1e16).
inline std::string message_form(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  const Digits d = shortest_digits(x);
  std::string out;
  if (d.negative) out += '-';
  if (d.exponent >= -4 && d.exponent < 16) {
    append_plain(out, d);
  } else {
    append_exponent(out, d);
  }
  return out;
}

}  // namespace quarn::core::json::detail
