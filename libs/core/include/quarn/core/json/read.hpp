#pragma once
// The layer every record reader stands on: reading errors with their exact texts,
// the field kinds (u8, u32, i64, f32, text, flag, two/four floats), the member cursor
// with its pending value, the record reader that matches keys against a key table,
// the positional (array) reader, and externally tagged enumerations.
//
// A record reader looks like this (the same code serves both reader roads):
//
//   std::expected<Rgba8, ReadError> Rgba8::from_json_object(const Value& object) {
//     RecordReader fields(object, Rgba8Field::keys);
//     std::uint8_t c[4]{};
//     while (true) {
//       auto f = fields.next();                  // skips unknown keys, refuses repeats
//       if (!f) return std::unexpected(f.error());
//       if (*f == RecordReader::kEnd) break;
//       auto v = read_u8(fields.value());
//       if (!v) return std::unexpected(v.error());
//       c[*f] = *v;
//     }
//     if (auto e = fields.require_all()) return std::unexpected(*e);   // "missing field `r`"
//     return Rgba8{c[0], c[1], c[2], c[3]};
//   }

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quarn/core/json/value.hpp"

namespace quarn::core::json {

// ---- error texts ---------------------------------------------------------------

// The value met, as the errors show it: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string describe(const Value& found);

// "invalid type: {found}, expected {expected}" at the value's position.
[[nodiscard]] ReadError invalid_type(const Value& found, std::string_view expected);
// The same with a found part given as text ("unit variant").
[[nodiscard]] ReadError invalid_type_text(std::string_view found, std::string_view expected, Position at);
// "invalid value: {found}, expected {expected}".
[[nodiscard]] ReadError invalid_value(const Value& found, std::string_view expected);
[[nodiscard]] ReadError invalid_value_text(std::string_view found, std::string_view expected, Position at);
// "invalid length {n}, expected {expected}".
[[nodiscard]] ReadError invalid_length(std::size_t n, std::string_view expected, Position at);
// "missing field `{key}`".
[[nodiscard]] ReadError missing_field(std::string_view key, Position at);
// "duplicate field `{key}`".
[[nodiscard]] ReadError duplicate_field(std::string_view key, Position at);
// "unknown variant `{name}`, expected {list}".
[[nodiscard]] ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names, Position at);
// "value is missing".
[[nodiscard]] ReadError value_is_missing();

// The names as "unknown variant" lists them: "`a`", "`a` or `b`",
// "one of `a`, `b`, `c`".
std::string variant_list(std::span<const std::string_view> names);

// ---- field kinds ----------------------------------------------------------------

[[nodiscard]] std::expected<std::uint8_t, ReadError> read_u8(const Value& v);
[[nodiscard]] std::expected<std::uint32_t, ReadError> read_u32(const Value& v);
[[nodiscard]] std::expected<std::uint64_t, ReadError> read_u64(const Value& v);
[[nodiscard]] std::expected<std::int64_t, ReadError> read_i64(const Value& v);
// Any number to the nearest 32-bit float, converted from the number's text where
// it has one; beyond the float range it becomes the largest finite float of that
// sign, never an infinity.
[[nodiscard]] std::expected<float, ReadError> read_f32(const Value& v);
[[nodiscard]] std::expected<bool, ReadError> read_bool(const Value& v);
[[nodiscard]] std::expected<std::string, ReadError> read_string(const Value& v);
// null: none.
[[nodiscard]] std::expected<std::optional<std::string>, ReadError> read_optional_string(const Value& v);
[[nodiscard]] std::expected<std::optional<bool>, ReadError> read_optional_bool(const Value& v);
// Exactly two (four) numbers, each read as f32.
[[nodiscard]] std::expected<std::array<float, 2>, ReadError> read_float2(const Value& v);
[[nodiscard]] std::expected<std::array<float, 4>, ReadError> read_float4(const Value& v);

// ---- objects --------------------------------------------------------------------

// The member cursor: hands out an object's members one at a time, keeping the value
// of the member handed out last pending until a reader takes or skips it.
class MemberCursor {
 public:
  // `object` must be an object and outlive the cursor.
  explicit MemberCursor(const Value& object) noexcept;

  // The next member, or null when none is left (the pending slot is then unchanged).
  // The member's value becomes the pending value; an untaken earlier one is dropped.
  const Member* next() noexcept;

  // Takes the pending value; "value is missing" when it was already taken.
  [[nodiscard]] std::expected<const Value*, ReadError> take_pending() noexcept;
  void skip_pending() noexcept { pending_ = nullptr; }

  // Where the reader stands once every member is taken (after the closing brace).
  Position end_position() const noexcept { return object_->position(); }

 private:
  const Value* object_;
  std::span<const Member> members_;
  std::size_t next_ = 0;
  const Value* pending_ = nullptr;
};

// A second key that names a field of the table (`fill_frame` for `fill_mode`).
struct KeyAlias {
  std::string_view key;
  std::size_t field;
};

// Index of `key` in `keys` (declaration order), keys.size() for any other key; keys
// are compared byte for byte.
std::size_t field_index(std::string_view key, std::span<const std::string_view> keys,
                        std::span<const KeyAlias> aliases = {}) noexcept;

// Reads an object by a key table: unknown keys are skipped, a field met twice is
// "duplicate field `{main key}`", and `require` / `require_all` give the first
// missing required field in declaration order.
class RecordReader {
 public:
  static constexpr std::size_t kEnd = static_cast<std::size_t>(-1);
  // Up to 64 fields.
  RecordReader(const Value& object, std::span<const std::string_view> keys,
               std::span<const KeyAlias> aliases = {}) noexcept;

  // Field index of the next known member, or kEnd when no member is left.
  [[nodiscard]] std::expected<std::size_t, ReadError> next();
  // The value of the member just returned by next().
  const Value& value() const noexcept { return *current_; }

  bool seen(std::size_t field) const noexcept { return (seen_ >> field) & 1u; }
  // "missing field `{}`" for the first unseen field among `required` (each an index,
  // checked in the order given), none when all were seen.
  [[nodiscard]] std::optional<ReadError> require(std::initializer_list<std::size_t> required) const;
  // The same for every field of the table.
  [[nodiscard]] std::optional<ReadError> require_all() const;
  [[nodiscard]] ReadError missing(std::size_t field) const;

 private:
  MemberCursor cursor_;
  std::span<const std::string_view> keys_;
  std::span<const KeyAlias> aliases_;
  const Value* current_ = nullptr;
  std::uint64_t seen_ = 0;
};

// ---- arrays ---------------------------------------------------------------------

// Reads a record's fields by position. `expectation` is the record's text,
// "struct Time with 2 elements".
class ArrayReader {
 public:
  // `array` must be an array and outlive the reader.
  ArrayReader(const Value& array, std::string_view expectation) noexcept;

  // The next element, or null when the array has ended.
  const Value* next() noexcept;
  std::size_t position() const noexcept { return next_; }

  // "invalid length {position}, expected {expectation}" for a required field at
  // `position` (counted from 0) that the array lacks.
  [[nodiscard]] ReadError too_short(std::size_t position) const;
  // After the last field: elements left are "invalid length {n}, expected fewer
  // elements in array" on the value tree and "trailing characters" in file order.
  [[nodiscard]] std::optional<ReadError> finish() const;

 private:
  const Value* array_;
  std::span<const Value> items_;
  std::string_view expectation_;
  std::size_t next_ = 0;
};

// ---- enumerations ---------------------------------------------------------------

// An externally tagged enumeration value: a name string, or an object of exactly one
// member whose key is the name and whose value is the payload.
struct Variant {
  std::size_t index = 0;
  const Value* payload = nullptr;  // null when the name came as a bare string
  Position position;               // of the enumeration value
};

// Reads the name and matches it against `names` (table order); refuses other kinds
// ("string or map"), objects of 0 or 2+ members ("map with a single key") and unknown
// names.
[[nodiscard]] std::expected<Variant, ReadError> read_variant(const Value& v, std::span<const std::string_view> names);

// A variant without fields: no payload or a null payload; else "invalid type: {},
// expected unit".
[[nodiscard]] std::optional<ReadError> expect_unit_variant(const Variant& variant);

// A variant with fields: the payload object; a bare name is "invalid type: unit
// variant, expected struct variant", another kind "invalid type: {}, expected struct
// variant".
[[nodiscard]] std::expected<const Value*, ReadError> struct_variant_payload(const Variant& variant);

// read_variant + expect_unit_variant, for enumerations without fields.
[[nodiscard]] std::expected<std::size_t, ReadError> read_unit_enum(const Value& v,
                                                                   std::span<const std::string_view> names);

// ---- pending values -------------------------------------------------------------

// Take the cursor's pending value and read it as one field kind; "value is missing"
// when it was already taken.
[[nodiscard]] std::expected<std::uint8_t, ReadError> pending_json_value_as_u8(MemberCursor& cursor);
[[nodiscard]] std::expected<std::uint32_t, ReadError> pending_json_value_as_u32(MemberCursor& cursor);
[[nodiscard]] std::expected<std::array<float, 2>, ReadError> pending_json_value_as_float2(MemberCursor& cursor);
[[nodiscard]] std::expected<std::optional<std::string>, ReadError> pending_json_value_as_optional_text(
    MemberCursor& cursor);
[[nodiscard]] std::expected<std::optional<bool>, ReadError> pending_json_value_as_optional_bool(MemberCursor& cursor);

// ---- buffered content -------------------------------------------------------------
// A value kept for a later read is a `Value` copied out of its tree (null stands for
// unit). Numbers, texts and flags read from it exactly as from the tree, by the
// readers above; these few differ.

// Exactly two (four) numbers; too many is "invalid length {n}, expected 2 elements in
// sequence".
[[nodiscard]] std::expected<std::array<float, 2>, ReadError> float2_from_buffered(const Value& v);
[[nodiscard]] std::expected<std::array<float, 4>, ReadError> float4_from_buffered(const Value& v);
// A name string or a one-entry map; the payload may be absent, null or an empty map.
[[nodiscard]] std::expected<std::size_t, ReadError> unit_enum_from_buffered(const Value& v,
                                                                            std::span<const std::string_view> names);
// A variant identifier: a name, or its index as an integer ("invalid value: integer
// `7`, expected variant index 0 <= i < 6").
[[nodiscard]] std::expected<std::size_t, ReadError> variant_identifier_from_buffered(
    const Value& v, std::span<const std::string_view> names);

// ---- records as a whole -----------------------------------------------------------

// The three-way entry of a record: an object to `from_object`, an array to
// `from_array`, any other kind "invalid type: {}, expected struct {name}".
template <typename T, typename FromObject, typename FromArray>
[[nodiscard]] std::expected<T, ReadError> read_record(const Value& v, std::string_view expected,
                                                      FromObject&& from_object, FromArray&& from_array) {
  if (v.is_object()) return from_object(v);
  if (v.is_array()) return from_array(v);
  return std::unexpected(invalid_type(v, expected));
}

}  // namespace quarn::core::json
