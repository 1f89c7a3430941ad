#pragma once
// The JSON writer. Records emit their keys in their own declaration order:
//
//   json::Writer w;                 // pretty, two-space indent
//   w.begin_object();
//   w.key("num"); w.i64(-3);
//   w.key("den"); w.u64(2);
//   w.end_object();
//   std::string text = std::move(w).take();   // {\n  "num": -3,\n  "den": 2\n}
//
// Pretty layout: every member and element on its own line, ": " between key and
// value, empty containers as {} and []; no newline after the last bracket. Compact
// layout: no white space at all.
//
// 32-bit floats are written as the shortest decimal that reads back to the same
// float, plain while the decimal exponent is within [-6, 12] (a whole number ends in
// ".0"), else as digits with an exponent ("1e13", "1.5e-7"). JSON has no non-finite
// numbers, and a saved file must always open again, so NaN is written as 0.0 and an
// infinity as the largest finite float of its sign; the first such value of a writer
// logs one warning.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::core::json {

enum class Layout : std::uint8_t { Pretty, Compact };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::Pretty);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The next member's key; a value call must follow.
  void key(std::string_view key);

  void null();
  void boolean(bool b);
  void u64(std::uint64_t n);
  void i64(std::int64_t n);
  void f32(float x);
  void string(std::string_view s);
  // An optional text: the string, or null when absent.
  void optional_string(const std::string* s) { s ? string(*s) : null(); }

  // Two or four floats (a position, a colour) as an array of numbers.
  void floats(std::span<const float> v);

  const std::string& text() const& noexcept { return out_; }
  std::string take() && { return std::move(out_); }

  // How many non-finite floats were replaced by a finite value.
  std::size_t non_finite_count() const noexcept { return non_finite_count_; }
  // Whether a key or string written so far held a byte past ASCII (all else the
  // writer emits is ASCII).
  bool wrote_non_ascii() const noexcept { return non_ascii_; }

 private:
  void before_value();
  void newline_indent();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  Layout layout_;
  // One entry per open container: whether it has had a member or element yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
  std::size_t non_finite_count_ = 0;
  bool non_ascii_ = false;
};

// The written form of one 32-bit float (finite): "1.0", "0.1", "1e13", "-1.5e-7".
std::string format_f32(float x);

// Appends s as a JSON string: \" \\ \b \f \n \r \t, other controls as \u00xx, all
// else (non-ASCII and "/" included) as itself.
void append_escaped(std::string& out, std::string_view s);

}  // namespace quarn::core::json
