// A recursive-descent JSON parser for both reader roads. Recursion is bounded by the
// nesting limit, so hostile input cannot exhaust the stack.
//
// Positions: the line counts from 1 and the column counts the bytes of the line up
// to and including the byte at which the fault was found (for a value: up to its
// last byte). Line feeds can only occur in white space, so the line is tracked
// there.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "node_buffer.hpp"
#include "number_text.hpp"
#include "quarn/core/json/reader.hpp"

namespace quarn::core::json {
namespace {

// Holds the cursor and all working state for one text, which it borrows rather than copies. A
// parsing step that fails fills error_ and returns false, and its caller returns false at once, so
// the first fault found is the one reported. Items of lists still open wait on two stacks, one for
// array items and one for object members.
class Parser {
 public:
  // With `levels` empty, no member is skipped. Otherwise levels[0] lists the keys wanted at
  // nesting depth 1, levels[1] those at depth 2, and so on.
  Parser(std::string_view text, bool in_file_order, std::span<const ReadKeys> levels = {})
      : p_(text.data()), end_(text.data() + text.size()), in_file_order_(in_file_order), levels_(levels) {}

  // Good for one call: the cursor is not rewound, and the error is moved out.
  std::expected<Value, ReadError> run() {
    Value v;
    if (!parse_value(v)) return std::unexpected(std::move(error_));
    skip_ws();
    if (p_ != end_) {
      fail_peek("trailing characters");
      return std::unexpected(std::move(error_));
    }
    return v;
  }

 private:
  // ---- positions and errors ----

  Position position_at(const char* at) const { return Position{line_, static_cast<std::uint32_t>(at - line_start_)}; }
  // The fault is the byte under the cursor (counted in the column), or the end.
  bool fail_peek(const char* message) {
    // In "[1 2]" the cursor stands on the 2 at offset 3, so the column is 4. At the end there is
    // no byte to count, and the column is the length of the last line.
    error_ = ReadError{message, position_at(p_ < end_ ? p_ + 1 : end_)};
    return false;
  }
  // The fault is found after the bytes already consumed.
  bool fail_here(const char* message) {
    error_ = ReadError{message, position_at(p_)};
    return false;
  }

  void skip_ws() {
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++p_;
        ++line_;
        // Set after the line feed, so that the first byte of the new line gets column 1.
        line_start_ = p_;
      } else {
        break;
      }
    }
  }

  // Call this when the cursor is just past the value: "true" at the start of a line gets column 4.
  // Trees in key order carry no positions from here.
  void mark(Value& v) {
    if (in_file_order_) v.set_position(position_at(p_));
  }

  // ---- values ----

  bool parse_value(Value& out) {
    skip_ws();
    if (p_ == end_) return fail_here("EOF while parsing a value");
    switch (*p_) {
      case 'n':
        if (!parse_ident("null")) return false;
        out = Value::null();
        break;
      case 't':
        if (!parse_ident("true")) return false;
        out = Value::boolean(true);
        break;
      case 'f':
        if (!parse_ident("false")) return false;
        out = Value::boolean(false);
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!parse_number(out)) return false;
        break;
      case '"': {
        std::string_view s;
        if (!parse_string(s)) return false;
        out = Value::string(s);
        break;
      }
      // Lists mark their own position once the closing bracket is read, so they return past the
      // mark below.
      case '[': return parse_array(out);
      case '{': return parse_object(out);
      default: return fail_peek("expected value");
    }
    mark(out);
    return true;
  }

  // Each byte is consumed before it is compared, so a wrong letter counts in the column: "nulx"
  // fails at column 4. What follows the word is left to the caller, which meets the x of "nullx"
  // as an unexpected byte.
  bool parse_ident(std::string_view word) {
    ++p_;  // first letter already matched
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (p_ == end_) return fail_here("EOF while parsing a value");
      if (*p_++ != word[i]) return fail_here("expected ident");
    }
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // The JSON grammar is checked by hand first, because std::from_chars also takes forms that JSON
  // forbids, such as "1." or "inf". The conversion then sees text of known shape.
  bool parse_number(Value& out) {
    const char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ == end_) return fail_here("invalid number");
    if (*p_ == '0') {
      ++p_;
      // A leading zero must stand alone: "01" fails at its second digit, while "0", "0.5" and
      // "0e1" pass.
      if (p_ < end_ && is_digit(*p_)) return fail_peek("invalid number");
    } else if (is_digit(*p_)) {
      while (p_ < end_ && is_digit(*p_)) ++p_;
    } else {
      ++p_;
      return fail_here("invalid number");
    }
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_) return fail_peek("EOF while parsing a value");
      if (!is_digit(*p_)) return fail_peek("invalid number");
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return fail_here("invalid number");
      if (!is_digit(*p_)) {
        ++p_;
        return fail_here("invalid number");
      }
      while (p_ < end_ && is_digit(*p_)) ++p_;
    }
    const std::string_view text(start, static_cast<std::size_t>(p_ - start));
    if (!is_float) {
      const char* digits = start + (negative ? 1 : 0);
      std::uint64_t magnitude = 0;
      const auto r = std::from_chars(digits, p_, magnitude);
      if (r.ec == std::errc() && r.ptr == p_) {
        // Non-negative integers use the unsigned form, and "-0" becomes unsigned 0 here. "-0.0" is
        // not an integer text and goes on to the float conversion, which keeps the sign.
        if (!negative || magnitude == 0) {
          out = Value::unsigned_integer(magnitude);
          return true;
        }
        // The bound is 2^63, not 2^63 - 1, because the lowest 64-bit integer,
        // -9223372036854775808, has that magnitude. The unsigned subtraction wraps without
        // overflow: for 5 it gives 2^64 - 5, which the cast turns into -5.
        if (magnitude <= (std::uint64_t(1) << 63)) {
          out = Value::signed_integer(static_cast<std::int64_t>(0 - magnitude));
          return true;
        }
      }
      // Too large for the integer forms: a float, like any other number.
    }
    // Too large and too small are treated differently: "1e400" comes back as infinity and is
    // refused below, while "1e-400" comes back as zero and is accepted.
    const auto x = detail::nearest_float<double>(text);
    if (!x) return fail_here("invalid number");
    if (*x == std::numeric_limits<double>::infinity() || *x == -std::numeric_limits<double>::infinity()) {
      return fail_here("number out of range");
    }
    out = Value::floating(*x, text);
    return true;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u".
  bool hex4(std::uint32_t& n) {
    if (end_ - p_ < 4) {
      p_ = end_;
      return fail_here("EOF while parsing a string");
    }
    n = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(*p_++);
      if (h < 0) return fail_here("invalid escape");
      n = n * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }

  // Packs six bits into each continuation byte and the rest into the lead byte: U+20AC becomes E2
  // 82 AC. The caller has already refused lone surrogates and joined pairs, so `c` is a valid code
  // point.
  static void append_utf8(std::string& s, std::uint32_t c) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Enters with the cursor just past the backslash and appends the decoded character to `s`.
  bool parse_escape(std::string& s) {
    if (p_ == end_) return fail_here("EOF while parsing a string");
    const char c = *p_++;
    switch (c) {
      case '"': s += '"'; return true;
      case '\\': s += '\\'; return true;
      case '/': s += '/'; return true;
      case 'b': s += '\b'; return true;
      case 'f': s += '\f'; return true;
      case 'n': s += '\n'; return true;
      case 'r': s += '\r'; return true;
      case 't': s += '\t'; return true;
      case 'u': break;
      default: return fail_here("invalid escape");
    }
    std::uint32_t n = 0;
    if (!hex4(n)) return false;
    // A skipped text is never decoded, so any code unit will do.
    if (skipping_) return true;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (n >= 0xD800 && n <= 0xDBFF) {
      if (p_ == end_) return fail_here("EOF while parsing a string");
      if (*p_++ != '\\') return fail_here("unexpected end of hex escape");
      if (p_ == end_) return fail_here("EOF while parsing a string");
      if (*p_++ != 'u') return fail_here("unexpected end of hex escape");
      std::uint32_t low = 0;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
      n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(s, n);
    return true;
  }

  // Length of the valid UTF-8 sequence at `q`, or 0.
  static std::size_t utf8_sequence(const unsigned char* q, const unsigned char* end) {
    const unsigned char c = q[0];
    std::size_t n;
    std::uint32_t min;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
      n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // does not read past it.
    if (static_cast<std::size_t>(end - q) < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
      if ((q[i] & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (q[i] & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above U+10FFFF. The bytes C0 80 decode to 0,
    // below the minimum 0x80 for two bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  // The text of a string: a view of the input when it holds no escape, else of the
  // scratch text, valid until the next string is read.
  bool parse_string(std::string_view& out) {
    ++p_;  // opening quote
    const char* first = p_;
    bool escaped = false;
    std::string& s = scratch_text_;
    // A bad sequence is remembered rather than reported at once. An unclosed string, a control
    // character or a bad escape found later therefore wins, and the UTF-8 fault gets the position
    // of the closing quote.
    bool utf8_ok = true;
    while (true) {
      const char* run = p_;
      while (p_ < end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++p_;
          continue;
        }
        const std::size_t n =
            utf8_sequence(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) {
          utf8_ok = false;
          // Moves on by one byte only, so a quote right after a broken lead byte still closes the
          // string.
          ++p_;
        } else {
          p_ += n;
        }
      }
      // Nothing is copied before the first escape. For ab\ncd this append is passed over at first,
      // the assign below seeds the scratch text with "ab", the escape adds a line feed, and the
      // next run appends "cd" here.
      if (escaped) s.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return fail_here("EOF while parsing a string");
      const char c = *p_++;
      if (c == '"') break;
      if (c == '\\') {
        if (!escaped) {
          s.assign(first, static_cast<std::size_t>(p_ - 1 - first));
          escaped = true;
        }
        if (!parse_escape(s)) return false;
        continue;
      }
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (!utf8_ok) return fail_here("invalid unicode code point");
    out = escaped ? std::string_view(s) : std::string_view(first, static_cast<std::size_t>(p_ - 1 - first));
    return true;
  }

  // Counts arrays and objects alike. The check comes before the step, so the fault falls on the
  // bracket that went too deep. The depth is lowered again on success alone, since a fault ends
  // the whole parse.
  bool enter() {
    if (++depth_ > kMaxDepth) return fail_peek("recursion limit exceeded");
    ++p_;
    return true;
  }

  bool parse_array(Value& out) {
    if (!enter()) return false;
    // Remembers the stack height on entry. Inner lists push above it and take their items off
    // before they return, so everything above it belongs to this array.
    const Pending<Value> pending(value_stack_);
    bool first = true;
    while (true) {
      skip_ws();
      if (p_ == end_) return fail_peek("EOF while parsing a list");
      if (*p_ == ']') break;
      if (!first) {
        if (*p_ != ',') return fail_peek("expected `,` or `]`");
        ++p_;
        skip_ws();
        // If the text ends after the comma, parse_value below reports that as a missing value.
        if (p_ < end_ && *p_ == ']') return fail_peek("trailing comma");
      }
      first = false;
      // Built outside the stack, because nested arrays push onto the same stack and may make it
      // move while this item is being read.
      Value item;
      if (!parse_value(item)) return false;
      value_stack_.push(std::move(item));
    }
    ++p_;
    --depth_;
    // Counted before take(), which empties the list. Putting both calls into one argument list
    // would leave their order open.
    const std::size_t n = pending.count();
    out = detail::NodeAccess::adopt_array(pending.take(), n);
    mark(out);
    return true;
  }

  bool parse_object(Value& out) {
    if (!enter()) return false;
    const Pending<Member> pending(member_stack_);
    bool first = true;
    while (true) {
      skip_ws();
      if (p_ == end_) return fail_peek("EOF while parsing an object");
      if (*p_ == '}') break;
      if (!first) {
        if (*p_ != ',') return fail_peek("expected `,` or `}`");
        ++p_;
        skip_ws();
        if (p_ == end_) return fail_peek("EOF while parsing a value");
        if (*p_ == '}') return fail_peek("trailing comma");
      }
      first = false;
      if (*p_ != '"') return fail_peek("key must be a string");
      Member m;
      std::string_view key;
      if (!parse_string(key)) return false;
      // Copied straight away: the view may point into the scratch text, which the next string with
      // an escape overwrites.
      m.key = Text(key);
      // The cursor is just past the closing quote here, so the key's column is that of the quote.
      if (in_file_order_) m.key_position = position_at(p_);
      skip_ws();
      if (p_ == end_) return fail_peek("EOF while parsing an object");
      if (*p_ != ':') return fail_peek("expected `:`");
      ++p_;
      // An unwanted member stays in the object with its key and a null value.
      if (!(unread(m.key) ? skip_value(m.value) : parse_value(m.value))) return false;
      member_stack_.push(std::move(m));
    }
    ++p_;
    --depth_;
    // Must come before the count, since it drops repeated keys. In file order, repeated keys all
    // stay.
    if (!in_file_order_) pending.order_by_key();
    const std::size_t n = pending.count();
    out = detail::NodeAccess::adopt_object(pending.take(), n);
    mark(out);
    return true;
  }

  // ---- skipped values ----

  bool unread(std::string_view key) const {
    if (depth_ > levels_.size()) return false;
    const ReadKeys keys = levels_[depth_ - 1];
    return std::find(keys.begin(), keys.end(), key) == keys.end();
  }

  // Checks one value the way parse_value would, with the same faults at the same
  // places, but keeps nothing and tracks its brackets on the heap: a value nobody
  // reads may nest as deep as the text allows.
  bool skip_value(Value& out) {
    skipping_ = true;
    const bool ok = scan_value();
    skipping_ = false;
    if (!ok) return false;
    out = Value::null();
    mark(out);
    return true;
  }

  // Needs a readable byte under the cursor, which both callers check first. It leaves the cursor
  // after the colon, where the value begins.
  bool scan_key() {
    if (*p_ != '"') return fail_peek("key must be a string");
    std::string_view key;
    if (!parse_string(key)) return false;
    skip_ws();
    if (p_ == end_) return fail_peek("EOF while parsing an object");
    if (*p_ != ':') return fail_peek("expected `:`");
    ++p_;
    return true;
  }

  bool scan_scalar() {
    switch (*p_) {
      case 'n': return parse_ident("null");
      case 't': return parse_ident("true");
      case 'f': return parse_ident("false");
      case '"': {
        std::string_view text;
        return parse_string(text);
      }
      default:
        // The number is fully converted, so an out-of-range one fails here too. The result is
        // overwritten by the next number and not used.
        if (*p_ == '-' || is_digit(*p_)) return parse_number(scratch_value_);
        return fail_peek("expected value");
    }
  }

  // After a value: closes the brackets it ends and steps past the comma (and, in an
  // object, the next key). True with `done` when the outermost bracket closed.
  bool scan_after_value(std::string& open, bool& done) {
    while (!open.empty()) {
      skip_ws();
      const bool list = open.back() == '[';
      if (p_ == end_) return fail_peek(list ? "EOF while parsing a list" : "EOF while parsing an object");
      if (*p_ == (list ? ']' : '}')) {
        ++p_;
        open.pop_back();
        continue;
      }
      if (*p_ != ',') return fail_peek(list ? "expected `,` or `]`" : "expected `,` or `}`");
      ++p_;
      skip_ws();
      if (list) {
        if (p_ < end_ && *p_ == ']') return fail_peek("trailing comma");
        return true;
      }
      if (p_ == end_) return fail_peek("EOF while parsing a value");
      if (*p_ == '}') return fail_peek("trailing comma");
      return scan_key();
    }
    done = true;
    return true;
  }

  // Each turn of the loop starts where a value is due. Opening a non-empty list goes round again
  // for its first item, after the first key in an object.
  bool scan_value() {
    std::string open;
    bool done = false;
    while (!done) {
      skip_ws();
      if (p_ == end_) return fail_here("EOF while parsing a value");
      const char c = *p_;
      if (c == '[' || c == '{') {
        open += c;
        ++p_;
        skip_ws();
        const bool list = c == '[';
        if (p_ == end_) return fail_peek(list ? "EOF while parsing a list" : "EOF while parsing an object");
        if (*p_ != (list ? ']' : '}')) {
          if (!list && !scan_key()) return false;
          continue;
        }
        // An empty list is a complete value, so its bracket is popped and the code after it runs
        // as for a scalar.
        ++p_;
        open.pop_back();
      } else if (!scan_scalar()) {
        return false;
      }
      if (!scan_after_value(open, done)) return false;
    }
    return true;
  }

  // The items of one list being read, on top of the stack; on a fault they are
  // dropped with the list.
  template <typename T>
  class Pending {
   public:
    explicit Pending(detail::NodeStack<T>& stack) : stack_(stack), base_(stack.size()) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    // After a successful take() the stack is back at its old height and nothing is dropped. On an
    // early return this destroys the items read so far.
    ~Pending() { stack_.drop_from(base_); }

    std::size_t count() const noexcept { return stack_.size() - base_; }
    T* take() const { return stack_.take_from(base_); }

    // One member per key, the last one written, in ascending byte order of the keys.
    void order_by_key() const {
      Member* first = stack_.at(base_);
      Member* last = first + count();
      if (last - first < 2) return;
      const auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
      // Both sorts must be stable: equal keys keep their written order, so the last one written
      // ends its run and can be picked below.
      if (last - first <= 16) {
        // Most records are small: a stable insertion sort without a buffer.
        for (Member* i = first + 1; i != last; ++i) {
          if (!by_key(*i, *(i - 1))) continue;
          Member m = std::move(*i);
          Member* j = i;
          // Shifts larger keys one place up and stops at an equal one, which keeps repeated keys
          // in order.
          for (; j != first && by_key(m, *(j - 1)); --j) *j = std::move(*(j - 1));
          *j = std::move(m);
        }
      } else {
        std::stable_sort(first, last, by_key);
      }
      Member* out = first;
      // Keeps the last member of each run of equal keys and closes the gaps: keys b, a, b sort to
      // a, b, b, and the first b is passed over. `out` never gets ahead of `i`, so the next key
      // compared has not been moved yet.
      for (Member* i = first; i != last; ++i) {
        if (i + 1 != last && (i + 1)->key == i->key) continue;
        // The test avoids moving a member onto itself.
        if (out != i) *out = std::move(*i);
        ++out;
      }
      // Destroys the slots left at the tail, so count() then gives the number of distinct keys.
      stack_.drop_from(base_ + static_cast<std::size_t>(out - first));
    }

   private:
    detail::NodeStack<T>& stack_;
    std::size_t base_;
  };

  detail::NodeStack<Value> value_stack_;
  detail::NodeStack<Member> member_stack_;
  const char* p_;
  const char* end_;
  // Initialized from p_, so it must stay declared after it.
  const char* line_start_ = p_;
  std::uint32_t line_ = 1;
  std::size_t depth_ = 0;
  bool in_file_order_;
  std::span<const ReadKeys> levels_;
  bool skipping_ = false;
  // Shared by all strings that hold escapes. Its capacity is reused from one to the next.
  std::string scratch_text_;
  Value scratch_value_;
  // Meaningful only once a parsing step has returned false.
  ReadError error_;
};

}  // namespace

// Objects come out sorted by key with one member per key, the last written.
std::expected<Value, ReadError> parse_value_tree(std::string_view text) { return Parser(text, false).run(); }

std::expected<Value, ReadError> parse_in_file_order(std::string_view text) { return Parser(text, true).run(); }

// Faults inside skipped members still fail the whole read. An empty key list at a level skips
// every member there.
std::expected<Value, ReadError> parse_in_file_order(std::string_view text, std::span<const ReadKeys> levels) {
  return Parser(text, true, levels).run();
}

}  // namespace quarn::core::json
