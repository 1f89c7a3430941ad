#pragma once
// The folder json/: the JSON layer (parser, value tree, writer, the reading rules
// with their exact error texts, and the key tables of the document's records). It
// knows the records' keys but not the records; document/ builds on it, never the
// other way round.
//
// The JSON value and the reading error shared by every reader of the program.
//
// A value comes from one of two roads (see reader.hpp):
// - the value tree of a project file: objects hold one member per key, ordered by
//   the keys' bytes, and values carry no position;
// - the in-file-order reading of the smaller files: objects keep their members as
//   written (a repeated key stays repeated, so record readers can refuse it) and
//   every value carries the position at which the reader stood after it.
// Record readers work on either without knowing which: errors take the position of
// the value they are about, which is simply absent on the value-tree road.
//
// Nodes are compact because a project text of small values is mostly nodes: a value
// is 24 bytes (16 of content, 8 of position), a member 48. Short texts live inside
// the node; longer texts, arrays and objects own one buffer of exactly their size.

#include <bit>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn::core::json {

// Line and column of the text, both counted from 1; line 0 means no position.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  constexpr bool known() const noexcept { return line != 0; }
  friend constexpr bool operator==(const Position&, const Position&) = default;
  // For test failure output.
  template <typename OStream>
  friend OStream& operator<<(OStream& os, const Position& p) {
    return os << "line " << p.line << " column " << p.column;
  }
};

// A reading error: what was wrong and, on the in-file-order road, where
// the reader stood.
struct ReadError {
  std::string detail;  // what was wrong, without the place
  Position position;

  // The detail alone, or "{detail} at line {} column {}" when there is a position.
  [[nodiscard]] std::string message() const;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

enum class Kind : std::uint8_t {
  Null,
  Bool,
  Unsigned,  // an integer >= 0 that fits 64 bits unsigned
  Signed,    // an integer < 0 that fits 64 bits signed
  Float,     // every other number
  String,
  Array,
  Object,
};

namespace detail {

struct NodeAccess;

static_assert(std::endian::native == std::endian::little, "node sizes are kept in the low 7 bytes of a word");

// The 16 content bytes of a text and of a value. Byte 15 is the tag: 0 to 15 is a
// text of that many bytes held in bytes 0 to 14, kHeapText a text in a buffer of its
// own (pointer in bytes 0 to 7, size in bytes 8 to 14), and from kFirstKind on the
// other kinds of value.
struct alignas(8) NodeBytes {
  unsigned char b[16];

  static constexpr unsigned char kInlineMax = 15;
  static constexpr unsigned char kHeapText = 0x40;
  static constexpr unsigned char kFirstKind = 0x80;

  unsigned char tag() const noexcept { return b[15]; }
  void set_tag(unsigned char t) noexcept { b[15] = t; }
  bool is_text() const noexcept { return b[15] <= kInlineMax || b[15] == kHeapText; }

  void* pointer() const noexcept {
    void* p;
    std::memcpy(&p, b, sizeof p);
    return p;
  }
  void set_pointer(void* p) noexcept { std::memcpy(b, &p, sizeof p); }
  std::size_t size() const noexcept {
    std::uint64_t n = 0;
    std::memcpy(&n, b + 8, 7);
    return static_cast<std::size_t>(n);
  }
  void set_size(std::size_t n) noexcept {
    const auto w = static_cast<std::uint64_t>(n);
    std::memcpy(b + 8, &w, 7);
  }

  std::string_view text() const noexcept {
    if (b[15] <= kInlineMax) return {reinterpret_cast<const char*>(b), b[15]};
    return {static_cast<const char*>(pointer()), size()};
  }
  // Into bytes whose earlier content is already released.
  void set_text(std::string_view s);
  // Bytes of a text copied, or (for a heap text) given its own buffer.
  void copy_text_from(const NodeBytes& other);
};

}  // namespace detail

// An owned text of any length kept in 16 bytes, for object keys: up to 15 bytes
// inside, longer ones in one buffer of exactly their size. Compares and converts as
// a std::string_view.
class Text {
 public:
  Text() noexcept { bytes_ = {}; }
  Text(std::string_view s) { bytes_.set_text(s); }
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const std::string& s) : Text(std::string_view(s)) {}
  Text(const Text& other) { bytes_.copy_text_from(other.bytes_); }
  Text(Text&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = {}; }
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text() { release(); }

  std::string_view view() const noexcept { return bytes_.text(); }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return view().empty(); }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept { return a.view() <=> b.view(); }
  template <typename S>
  requires(std::convertible_to<const S&, std::string_view> && !std::same_as<S, Text>) friend bool operator==(
      const Text& a, const S& b) noexcept {
    return a.view() == std::string_view(b);
  }
  template <typename S>
  requires(std::convertible_to<const S&, std::string_view> && !std::same_as<S, Text>) friend std::strong_ordering
  operator<=>(const Text& a, const S& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  // For test failure output.
  template <typename OStream>
  friend OStream& operator<<(OStream& os, const Text& t) {
    return os << t.view();
  }

 private:
  void release() noexcept;

  detail::NodeBytes bytes_;
};

class Value;
struct Member;
// The lists code builds before making a value of them.
using Array = std::vector<Value>;
using Object = std::vector<Member>;

class Value {
 public:
  // null
  Value() noexcept : bytes_{} { bytes_.set_tag(kNullTag); }
  Value(const Value& other);
  Value(Value&& other) noexcept : bytes_(other.bytes_), position_(other.position_) { other.bytes_.set_tag(kNullTag); }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { release(); }

  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value unsigned_integer(std::uint64_t n);
  // A non-negative number becomes an unsigned integer, as the reader would make it.
  static Value signed_integer(std::int64_t n);
  // `text` is the number as written in the file, when it came from one; 32-bit
  // readers convert it directly so that no double rounding happens.
  static Value floating(double x, std::string_view text = {});
  static Value string(std::string_view s);
  static Value array(Array items);
  static Value object(Object members);

  Kind kind() const noexcept {
    constexpr Kind kinds[] = {Kind::Null,  Kind::Bool,  Kind::Unsigned, Kind::Signed,
                              Kind::Float, Kind::Float, Kind::Array,    Kind::Object};
    return bytes_.is_text() ? Kind::String : kinds[bytes_.tag() - kNullTag];
  }
  bool is_null() const noexcept { return bytes_.tag() == kNullTag; }
  bool is_bool() const noexcept { return bytes_.tag() == kBoolTag; }
  bool is_integer() const noexcept { return kind() == Kind::Unsigned || kind() == Kind::Signed; }
  bool is_number() const noexcept { return is_integer() || kind() == Kind::Float; }
  bool is_string() const noexcept { return bytes_.is_text(); }
  bool is_array() const noexcept { return bytes_.tag() == kArrayTag; }
  bool is_object() const noexcept { return bytes_.tag() == kObjectTag; }

  // Accessors; each requires the matching kind.
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_float() const;
  // The float's text as written, empty for a value made in code.
  std::string_view float_text() const;
  std::string_view as_string() const;
  std::span<const Value> as_array() const;
  std::span<Value> as_array();
  std::span<const Member> as_object() const;
  std::span<Member> as_object();

  // Any number as a 64-bit float (integers converted to the nearest double).
  double number_as_f64() const;

  // The first member with this key, or null when absent or not an object.
  const Value* find(std::string_view key) const;

  // Where the reader stood after this value (after the closing bracket of an array
  // or object); unknown on the value-tree road.
  Position position() const noexcept { return position_; }
  void set_position(Position p) noexcept { position_ = p; }

  friend bool operator==(const Value& a, const Value& b);

 private:
  friend struct detail::NodeAccess;

  // Tags from kFirstKind on; a float's text of up to 7 bytes stands in bytes 8 to 14
  // (zero-padded) beside its double, a longer one in a buffer holding the double and
  // the text.
  static constexpr unsigned char kNullTag = detail::NodeBytes::kFirstKind;
  static constexpr unsigned char kBoolTag = kNullTag + 1;
  static constexpr unsigned char kUnsignedTag = kNullTag + 2;
  static constexpr unsigned char kSignedTag = kNullTag + 3;
  static constexpr unsigned char kFloatTag = kNullTag + 4;
  static constexpr unsigned char kLongFloatTag = kNullTag + 5;
  static constexpr unsigned char kArrayTag = kNullTag + 6;
  static constexpr unsigned char kObjectTag = kNullTag + 7;
  static constexpr std::size_t kInlineFloatText = 7;

  void require(unsigned char tag, const char* what) const {
    if (bytes_.tag() != tag) wrong_kind(what);
  }
  [[noreturn]] static void wrong_kind(const char* what);
  void release() noexcept;
  void copy_from(const Value& other);

  detail::NodeBytes bytes_;
  Position position_;
};

struct Member {
  Text key;
  Value value;
  // Where the reader stood after the key; unknown on the value-tree road.
  Position key_position;
};

static_assert(sizeof(Value) == 24);
static_assert(sizeof(Member) == 48);

inline std::span<const Member> Value::as_object() const {
  require(kObjectTag, "an object");
  return {static_cast<const Member*>(bytes_.pointer()), bytes_.size()};
}

inline std::span<Member> Value::as_object() {
  require(kObjectTag, "an object");
  return {static_cast<Member*>(bytes_.pointer()), bytes_.size()};
}

inline std::span<const Value> Value::as_array() const {
  require(kArrayTag, "an array");
  return {static_cast<const Value*>(bytes_.pointer()), bytes_.size()};
}

inline std::span<Value> Value::as_array() {
  require(kArrayTag, "an array");
  return {static_cast<Value*>(bytes_.pointer()), bytes_.size()};
}

inline std::string_view Value::as_string() const {
  if (!bytes_.is_text()) wrong_kind("a string");
  return bytes_.text();
}

inline bool Value::as_bool() const {
  require(kBoolTag, "a boolean");
  return bytes_.b[0] != 0;
}

inline std::uint64_t Value::as_unsigned() const {
  require(kUnsignedTag, "an unsigned integer");
  std::uint64_t n;
  std::memcpy(&n, bytes_.b, sizeof n);
  return n;
}

inline std::int64_t Value::as_signed() const {
  require(kSignedTag, "a signed integer");
  std::int64_t n;
  std::memcpy(&n, bytes_.b, sizeof n);
  return n;
}

inline double Value::as_float() const {
  double x;
  if (bytes_.tag() == kFloatTag) {
    std::memcpy(&x, bytes_.b, sizeof x);
  } else {
    require(kLongFloatTag, "a float");
    std::memcpy(&x, bytes_.pointer(), sizeof x);
  }
  return x;
}

}  // namespace quarn::core::json
