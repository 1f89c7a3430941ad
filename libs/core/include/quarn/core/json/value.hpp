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

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// A reading error: the message shown to people and, on the in-file-order road, where
// the reader stood.
struct ReadError {
  std::string message;
  Position position;

  // The message alone, or "{message} at line {} column {}" when there is a position.
  std::string text() const;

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

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

class Value {
 public:
  // null
  Value() = default;

  // Defined after `Member`, which they need complete.
  static Value null();
  static Value boolean(bool b);
  static Value unsigned_integer(std::uint64_t n);
  // A non-negative number becomes an unsigned integer, as the reader would make it.
  static Value signed_integer(std::int64_t n);
  // `text` is the number as written in the file, when it came from one; 32-bit
  // readers convert it directly so that no double rounding happens.
  static Value floating(double x, std::string text = {});
  static Value string(std::string s);
  static Value array(Array items);
  static Value object(Object members);

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_integer() const noexcept { return kind() == Kind::Unsigned || kind() == Kind::Signed; }
  bool is_number() const noexcept { return is_integer() || kind() == Kind::Float; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors; each requires the matching kind.
  bool as_bool() const { return std::get<1>(data_); }
  std::uint64_t as_unsigned() const { return std::get<2>(data_); }
  std::int64_t as_signed() const { return std::get<3>(data_); }
  double as_float() const { return std::get<4>(data_).value; }
  // The float's text as written, empty for a value made in code.
  const std::string& float_text() const { return std::get<4>(data_).text; }
  const std::string& as_string() const { return std::get<5>(data_); }
  std::string& as_string() { return std::get<5>(data_); }
  const Array& as_array() const { return std::get<6>(data_); }
  Array& as_array() { return std::get<6>(data_); }
  const Object& as_object() const { return std::get<7>(data_); }
  Object& as_object() { return std::get<7>(data_); }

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
  struct FloatNumber {
    double value = 0.0;
    std::string text;
  };
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, FloatNumber, std::string, Array, Object>;

  explicit Value(Data data);

  Data data_;
  Position position_;
};

struct Member {
  std::string key;
  Value value;
  // Where the reader stood after the key; unknown on the value-tree road.
  Position key_position;
};

inline Value::Value(Data data) : data_(std::move(data)) {}
inline Value Value::null() { return Value(); }
inline Value Value::boolean(bool b) { return Value(Data(std::in_place_index<1>, b)); }
inline Value Value::unsigned_integer(std::uint64_t n) { return Value(Data(std::in_place_index<2>, n)); }
inline Value Value::signed_integer(std::int64_t n) {
  return n >= 0 ? unsigned_integer(static_cast<std::uint64_t>(n)) : Value(Data(std::in_place_index<3>, n));
}
inline Value Value::floating(double x, std::string text) {
  return Value(Data(std::in_place_index<4>, FloatNumber{x, std::move(text)}));
}
inline Value Value::string(std::string s) { return Value(Data(std::in_place_index<5>, std::move(s))); }
inline Value Value::array(Array items) { return Value(Data(std::in_place_index<6>, std::move(items))); }
inline Value Value::object(Object members) { return Value(Data(std::in_place_index<7>, std::move(members))); }

}  // namespace quarn::core::json
