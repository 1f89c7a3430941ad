/*
 * Builds JSON text by appending to one string, with no tree in between. Each value first passes
 * through before_value, which uses a stack holding one flag per open container to decide on a
 * comma and a line break. A key sets a flag so that its value follows on the same line. Callers
 * must pair each begin with its end and write a key before each value in an object, as nothing
 * here checks this.
 */
#include "quarn/core/json/writer.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "float_format.hpp"
#include "non_finite_warning.hpp"

namespace quarn::core::json {

namespace {

// Appends the escaped string; true when it held a byte past ASCII. The escape pass
// looks at every byte anyway, so this is where a save learns, for free, whether its
// text needs a UTF-8 check at all.
bool escape_into(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  unsigned high = 0;
  // Start of the stretch of plain bytes not copied yet. Text is copied in stretches rather than
  // byte by byte: for a"b the quote at index 1 first flushes a, then adds the escape, and b goes
  // out after the loop.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      default:
        if (c >= 0x20) {
          high |= c;
          continue;
        }
    }
    out.append(s.data() + run, i - run);
    run = i + 1;
    if (esc) {
      out += esc;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
  return (high & 0x80u) != 0;
}

}  // namespace

Writer::Writer(Layout layout) : layout_(layout) {}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_items_.size() * 2, ' ');
}

// Puts in whatever must stand before a key or value. In a pretty array of 1 and 2, the first gets
// a line break and two blanks, the second a comma as well. A value right after a key gets nothing,
// and neither does the outermost value.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (layout_ == Layout::Pretty) newline_indent();
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  has_items_.push_back(false);
}

void Writer::close(char bracket) {
  const bool had_items = has_items_.back();
  // Popped before the line break so that the bracket lines up with the parent's indent. An empty
  // container skips the break and stays as [] or {}.
  has_items_.pop_back();
  if (had_items && layout_ == Layout::Pretty) newline_indent();
  out_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view key) {
  before_value();
  // The flag is only ever raised here and in string(), so one such key or string marks the whole
  // output.
  if (escape_into(out_, key)) non_ascii_ = true;
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::u64(std::uint64_t n) {
  before_value();
  // The longest 64-bit number takes 20 characters, sign included, so the conversion cannot run out
  // of room and its error code is not looked at.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t n) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void Writer::f32(float x) {
  if (!std::isfinite(x)) {
    // Written as null the value would make the file unreadable; the nearest finite
    // number keeps it loadable.
    if (non_finite_count_++ == 0) detail::warn_non_finite(x);
    // NaN becomes 0, and an infinity becomes the largest float with its sign kept. The warning
    // above gets the original value, and only for the first such number of this writer.
    x = std::isnan(x) ? 0.0f : std::copysign(std::numeric_limits<float>::max(), x);
  }
  before_value();
  out_ += format_f32(x);
}

void Writer::string(std::string_view s) {
  before_value();
  if (escape_into(out_, s)) non_ascii_ = true;
}

void Writer::floats(std::span<const float> v) {
  begin_array();
  for (const float x : v) f32(x);
  end_array();
}

std::string format_f32(float x) { return detail::file_form(x); }

void append_escaped(std::string& out, std::string_view s) { escape_into(out, s); }

}  // namespace quarn::core::json
