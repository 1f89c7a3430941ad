/*
 * Turns JSON values into C++ numbers, texts, float arrays, records and enumeration indexes, or
 * into a ReadError that says what was found, what was expected and where. The scalar readers check
 * a value's kind and range, and the array readers run read_f32 over each element. For objects,
 * RecordReader draws members from a MemberCursor, maps keys to field indexes and remembers which
 * were seen, so the require calls make sense only once next() has returned kEnd. For enumerations,
 * read_variant finds the name and leaves the payload to a second check. The buffered readers at
 * the end accept or report some inputs differently from their direct counterparts.
 */
#include "quarn/core/json/read.hpp"

#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "float_format.hpp"
#include "number_text.hpp"

namespace quarn::core::json {

// ---- error texts ---------------------------------------------------------------

namespace {

// A string as errors quote it: in double quotes, with quote, backslash and control
// characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe(const Value& found) {
  switch (found.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return found.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return fmt::format("integer `{}`", found.as_unsigned());
    case Kind::Signed: return fmt::format("integer `{}`", found.as_signed());
    case Kind::Float: return fmt::format("floating point `{}`", detail::message_form(found.as_float()));
    case Kind::String: return "string " + quoted(found.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  // The switch has no default, so this return covers a kind outside the listed ones.
  return "map";
}

// For a value of the wrong kind, such as null where a u8 is wanted: "invalid type: null, expected
// u8". A value of a fitting kind that is out of range goes through invalid_value instead.
ReadError invalid_type(const Value& found, std::string_view expected) {
  return invalid_type_text(describe(found), expected, found.position());
}

// Takes the description as text, for callers that have no value to describe, such as
// struct_variant_payload when the variant was a bare name.
ReadError invalid_type_text(std::string_view found, std::string_view expected, Position at) {
  return ReadError{fmt::format("invalid type: {}, expected {}", found, expected), at};
}

ReadError invalid_value(const Value& found, std::string_view expected) {
  return invalid_value_text(describe(found), expected, found.position());
}

ReadError invalid_value_text(std::string_view found, std::string_view expected, Position at) {
  return ReadError{fmt::format("invalid value: {}, expected {}", found, expected), at};
}

ReadError invalid_length(std::size_t n, std::string_view expected, Position at) {
  return ReadError{fmt::format("invalid length {}, expected {}", n, expected), at};
}

ReadError missing_field(std::string_view key, Position at) {
  return ReadError{fmt::format("missing field `{}`", key), at};
}

ReadError duplicate_field(std::string_view key, Position at) {
  return ReadError{fmt::format("duplicate field `{}`", key), at};
}

ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names, Position at) {
  return ReadError{fmt::format("unknown variant `{}`, expected {}", name, variant_list(names)), at};
}

ReadError value_is_missing() { return ReadError{"value is missing", {}}; }

// Words the choice by count: "`a`", then "`a` or `b`", and from three names on "one of `a`, `b`,
// `c`".
std::string variant_list(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0: return "no variants";
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
      }
      return out;
    }
  }
}

// ---- field kinds ----------------------------------------------------------------

namespace {

// The caller must pass a `max` that fits T, since the cast relies on that comparison alone. With
// max 255, 300 is an invalid value, while 1.5 or a string is an invalid type.
template <typename T>
[[nodiscard]] std::expected<T, ReadError> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected) {
  if (v.kind() == Kind::Unsigned) {
    if (v.as_unsigned() <= max) return static_cast<T>(v.as_unsigned());
    return std::unexpected(invalid_value(v, expected));
  }
  // Value::signed_integer stores numbers from zero up as Unsigned, so a Signed value is negative:
  // an integer, but out of range for every unsigned type.
  if (v.kind() == Kind::Signed) return std::unexpected(invalid_value(v, expected));
  return std::unexpected(invalid_type(v, expected));
}

// Nearest float of a double; magnitudes from FLT_MAX plus half a step up are
// infinite (a plain cast of those would be undefined).
float nearest_f32(double d) {
  // FLT_MAX is 0x1.fffffep127 and half a step above it is 0x1.ffffffp127. That midpoint itself
  // rounds to infinity under ties-to-even, hence `>=` and not `>`. A NaN fails both comparisons
  // and goes through the cast.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// Reads exactly N floats, stopping at the first error in element order. For N = 2, [1] gives
// "invalid length 1, expected an array of length 2", and [1, "x", 3] reports the string, because
// surplus elements are looked for only after the first N have been read.
template <std::size_t N>
[[nodiscard]] std::expected<std::array<float, N>, ReadError> read_floats(const Value& v, std::string_view expected) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  ArrayReader elements(v, expected);
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const Value* e = elements.next();
    // `i` is the number of elements already read, which is the length the error reports.
    if (!e) return std::unexpected(elements.too_short(i));
    auto f = read_f32(*e);
    if (!f) return std::unexpected(f.error());
    out[i] = *f;
  }
  if (auto e = elements.finish()) return std::unexpected(*e);
  return out;
}

}  // namespace

std::expected<std::uint8_t, ReadError> read_u8(const Value& v) { return read_unsigned<std::uint8_t>(v, 255, "u8"); }

std::expected<std::uint32_t, ReadError> read_u32(const Value& v) {
  return read_unsigned<std::uint32_t>(v, std::numeric_limits<std::uint32_t>::max(), "u32");
}

std::expected<std::uint64_t, ReadError> read_u64(const Value& v) {
  return read_unsigned<std::uint64_t>(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// The negative side needs no range check because Signed already holds an int64. On the other side
// 9223372036854775807 still fits, and 9223372036854775808 is an invalid value rather than an
// invalid type.
std::expected<std::int64_t, ReadError> read_i64(const Value& v) {
  if (v.kind() == Kind::Signed) return v.as_signed();
  if (v.kind() == Kind::Unsigned) {
    if (v.as_unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(v.as_unsigned());
    }
    return std::unexpected(invalid_value(v, "i64"));
  }
  return std::unexpected(invalid_type(v, "i64"));
}

namespace {

// Saturated at the largest finite float: the writer writes an infinity as that
// value, so what was read is what a save writes back.
float finite_f32(float x) {
  constexpr float kMax = std::numeric_limits<float>::max();
  return std::isinf(x) ? std::copysign(kMax, x) : x;
}

}  // namespace

std::expected<float, ReadError> read_f32(const Value& v) {
  switch (v.kind()) {
    // Integers are rounded to the nearest float, so 16777217 becomes 16777216. They need no
    // saturation: even the largest 64-bit integer is far below FLT_MAX.
    case Kind::Unsigned: return static_cast<float>(v.as_unsigned());
    case Kind::Signed: return static_cast<float>(v.as_signed());
    case Kind::Float:
      // From the text: going through the double first could round twice.
      if (!v.float_text().empty()) {
        // With no text, or when the text yields no float, the stored double below is used instead.
        // Both paths end in finite_f32, so 1e39 reads as FLT_MAX and -1e39 as -FLT_MAX, not as an
        // error.
        if (auto f = detail::nearest_float<float>(v.float_text())) return finite_f32(*f);
      }
      return finite_f32(nearest_f32(v.as_float()));
    default: return std::unexpected(invalid_type(v, "f32"));
  }
}

std::expected<bool, ReadError> read_bool(const Value& v) {
  if (v.is_bool()) return v.as_bool();
  return std::unexpected(invalid_type(v, "a boolean"));
}

std::expected<std::string, ReadError> read_string(const Value& v) {
  if (v.is_string()) return std::string(v.as_string());
  return std::unexpected(invalid_type(v, "a string"));
}

// Null gives an empty optional and "" gives an optional holding an empty string, so callers can
// tell the two apart.
std::expected<std::optional<std::string>, ReadError> read_optional_string(const Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_string()) return std::optional<std::string>(std::in_place, v.as_string());
  return std::unexpected(invalid_type(v, "a string"));
}

std::expected<std::optional<bool>, ReadError> read_optional_bool(const Value& v) {
  if (v.is_null()) return std::optional<bool>();
  if (v.is_bool()) return std::optional<bool>(v.as_bool());
  return std::unexpected(invalid_type(v, "a boolean"));
}

std::expected<std::array<float, 2>, ReadError> read_float2(const Value& v) {
  return read_floats<2>(v, "an array of length 2");
}

std::expected<std::array<float, 4>, ReadError> read_float4(const Value& v) {
  return read_floats<4>(v, "an array of length 4");
}

// ---- objects --------------------------------------------------------------------

MemberCursor::MemberCursor(const Value& object) noexcept
    : object_(&object), members_(object.is_object() ? object.as_object() : std::span<const Member>()) {}

// Makes this member's value the pending one, replacing a value that was never taken. A cursor
// built on a value that is not an object has no members and returns nullptr at once.
const Member* MemberCursor::next() noexcept {
  if (next_ >= members_.size()) return nullptr;
  const Member* m = &members_[next_++];
  pending_ = &m->value;
  return m;
}

// Hands out the pending value once. Clearing pending_ makes a second call, or a call before
// next(), report "value is missing" rather than give the same value again.
std::expected<const Value*, ReadError> MemberCursor::take_pending() noexcept {
  if (!pending_) return std::unexpected(value_is_missing());
  const Value* v = pending_;
  pending_ = nullptr;
  return v;
}

// Returns the position of `key` in `keys`, or the field its alias names. Real keys are tried
// before aliases, so a key that is in both lists resolves to its own position. keys.size() means
// unknown, and callers must test for it before indexing.
std::size_t field_index(std::string_view key, std::span<const std::string_view> keys,
                        std::span<const KeyAlias> aliases) noexcept {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  for (const KeyAlias& a : aliases) {
    if (a.key == key) return a.field;
  }
  return keys.size();
}

RecordReader::RecordReader(const Value& object, std::span<const std::string_view> keys,
                           std::span<const KeyAlias> aliases) noexcept
    : cursor_(object), keys_(keys), aliases_(aliases) {}

// Returns the index of the next known field, with its value in current_, or kEnd when the members
// run out. Unknown keys are skipped without an error.
std::expected<std::size_t, ReadError> RecordReader::next() {
  while (const Member* m = cursor_.next()) {
    const std::size_t field = field_index(m->key, keys_, aliases_);
    if (field >= keys_.size()) {
      cursor_.skip_pending();
      continue;
    }
    // Fields are compared by index, so a key and its alias in the same object count as duplicates.
    // The error names the field by its entry in keys_, whichever spelling was used, and points at
    // the second key.
    if (seen(field)) return std::unexpected(duplicate_field(keys_[field], m->key_position));
    // One bit per field: the shift is defined only for indexes below 64, so a record can have at
    // most 64 keys.
    seen_ |= std::uint64_t(1) << field;
    // Dereferencing without a check is sound here, because cursor_.next() has just set a pending
    // value.
    current_ = *cursor_.take_pending();
    return field;
  }
  return kEnd;
}

// Reports the first absent field in the order of the list, so that order decides the error when
// several are missing. Fields left out of the list are optional.
std::optional<ReadError> RecordReader::require(std::initializer_list<std::size_t> required) const {
  for (const std::size_t field : required) {
    if (!seen(field)) return missing(field);
  }
  return std::nullopt;
}

std::optional<ReadError> RecordReader::require_all() const {
  for (std::size_t field = 0; field < keys_.size(); ++field) {
    if (!seen(field)) return missing(field);
  }
  return std::nullopt;
}

// An absent field has no key to point at, so the error carries the cursor's end position.
ReadError RecordReader::missing(std::size_t field) const { return missing_field(keys_[field], cursor_.end_position()); }

// ---- arrays ---------------------------------------------------------------------

ArrayReader::ArrayReader(const Value& array, std::string_view expectation) noexcept
    : array_(&array),
      items_(array.is_array() ? array.as_array() : std::span<const Value>()),
      expectation_(expectation) {}

const Value* ArrayReader::next() noexcept {
  if (next_ >= items_.size()) return nullptr;
  return &items_[next_++];
}

ReadError ArrayReader::too_short(std::size_t position) const {
  return invalid_length(position, expectation_, array_->position());
}

// Call this after the wanted elements have been read: anything next() has not yet handed out is an
// error. With two of [1, 2, 3] read, a known position gives "trailing characters" at the 3.
std::optional<ReadError> ArrayReader::finish() const {
  const auto items = items_;
  if (next_ >= items.size()) return std::nullopt;
  // In file order the text reader meets the extra element where it expects the
  // closing bracket.
  if (array_->position().known()) return ReadError{"trailing characters", items[next_].position()};
  // Without a known position the whole length is reported, here "invalid length 3, expected fewer
  // elements in array".
  return invalid_length(items.size(), "fewer elements in array", {});
}

// ---- enumerations ---------------------------------------------------------------

namespace {

[[nodiscard]] std::expected<std::size_t, ReadError> match_name(std::string_view name,
                                                               std::span<const std::string_view> names, Position at) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(unknown_variant(name, names, at));
}

}  // namespace

// Accepts a bare name, "a", or an object with one member, {"a": 1}. The bare form leaves the
// payload null, the other points it at the member's value inside `v`, so `v` must outlive the
// Variant. An empty object or one with several members is an invalid value.
std::expected<Variant, ReadError> read_variant(const Value& v, std::span<const std::string_view> names) {
  if (v.is_string()) {
    auto index = match_name(v.as_string(), names, v.position());
    if (!index) return std::unexpected(index.error());
    return Variant{*index, nullptr, v.position()};
  }
  if (v.is_object()) {
    const auto members = v.as_object();
    if (members.size() != 1) return std::unexpected(invalid_value_text("map", "map with a single key", v.position()));
    // An unknown name is reported at the key, while the Variant itself carries the position of the
    // whole object.
    auto index = match_name(members[0].key, names, members[0].key_position);
    if (!index) return std::unexpected(index.error());
    return Variant{*index, &members[0].value, v.position()};
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

// A unit variant may be written "a" or {"a": null}; another payload is an invalid type.
std::optional<ReadError> expect_unit_variant(const Variant& variant) {
  if (!variant.payload || variant.payload->is_null()) return std::nullopt;
  return invalid_type(*variant.payload, "unit");
}

// The returned pointer is the variant's own payload, still owned by the value it was read from. A
// bare name has no payload to describe, so its error says "unit variant" at the variant's
// position.
std::expected<const Value*, ReadError> struct_variant_payload(const Variant& variant) {
  if (!variant.payload) return std::unexpected(invalid_type_text("unit variant", "struct variant", variant.position));
  if (variant.payload->is_object()) return variant.payload;
  return std::unexpected(invalid_type(*variant.payload, "struct variant"));
}

std::expected<std::size_t, ReadError> read_unit_enum(const Value& v, std::span<const std::string_view> names) {
  auto variant = read_variant(v, names);
  if (!variant) return std::unexpected(variant.error());
  if (auto e = expect_unit_variant(*variant)) return std::unexpected(*e);
  return variant->index;
}

// ---- pending values -------------------------------------------------------------

namespace {

// Takes the pending value before reading it, so the value is used up even when `read` fails. The
// return type is that of `read`, and a missing value comes back as its error.
template <typename F>
auto from_pending(MemberCursor& cursor, F&& read) -> decltype(read(std::declval<const Value&>())) {
  auto v = cursor.take_pending();
  if (!v) return std::unexpected(v.error());
  return read(**v);
}

}  // namespace

std::expected<std::uint8_t, ReadError> pending_json_value_as_u8(MemberCursor& cursor) {
  return from_pending(cursor, read_u8);
}
std::expected<std::uint32_t, ReadError> pending_json_value_as_u32(MemberCursor& cursor) {
  return from_pending(cursor, read_u32);
}
std::expected<std::array<float, 2>, ReadError> pending_json_value_as_float2(MemberCursor& cursor) {
  return from_pending(cursor, read_float2);
}
std::expected<std::optional<std::string>, ReadError> pending_json_value_as_optional_text(MemberCursor& cursor) {
  return from_pending(cursor, read_optional_string);
}
std::expected<std::optional<bool>, ReadError> pending_json_value_as_optional_bool(MemberCursor& cursor) {
  return from_pending(cursor, read_optional_bool);
}

// ---- buffered content -------------------------------------------------------------

namespace {

// Like read_floats, but surplus elements give a length error whether or not the position is known.
// For N = 2, [1, 2, 3] gives "invalid length 3, expected 2 elements in sequence".
template <std::size_t N>
[[nodiscard]] std::expected<std::array<float, N>, ReadError> buffered_floats(const Value& v,
                                                                             std::string_view expected) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  const auto items = v.as_array();
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= items.size()) return std::unexpected(invalid_length(i, expected, v.position()));
    auto f = read_f32(items[i]);
    if (!f) return std::unexpected(f.error());
    out[i] = *f;
  }
  if (items.size() > N) {
    return std::unexpected(invalid_length(items.size(), fmt::format("{} elements in sequence", N), v.position()));
  }
  return out;
}

}  // namespace

std::expected<std::array<float, 2>, ReadError> float2_from_buffered(const Value& v) {
  return buffered_floats<2>(v, "an array of length 2");
}

std::expected<std::array<float, 4>, ReadError> float4_from_buffered(const Value& v) {
  return buffered_floats<4>(v, "an array of length 4");
}

// More lenient than read_unit_enum: besides no payload and null, an empty object passes, so {"a":
// {}} is accepted here and refused there.
std::expected<std::size_t, ReadError> unit_enum_from_buffered(const Value& v, std::span<const std::string_view> names) {
  auto variant = read_variant(v, names);
  if (!variant) return std::unexpected(variant.error());
  const Value* payload = variant->payload;
  if (payload && !payload->is_null() && !(payload->is_object() && payload->as_object().empty())) {
    return std::unexpected(invalid_type(*payload, "unit"));
  }
  return variant->index;
}

// Accepts a name or its index. With three names, 2 is valid and 3 is an invalid value, "expected
// variant index 0 <= i < 3". A negative number is Signed and so ends as an invalid type.
std::expected<std::size_t, ReadError> variant_identifier_from_buffered(const Value& v,
                                                                       std::span<const std::string_view> names) {
  if (v.is_string()) return match_name(v.as_string(), names, v.position());
  if (v.kind() == Kind::Unsigned) {
    if (v.as_unsigned() < names.size()) return static_cast<std::size_t>(v.as_unsigned());
    return std::unexpected(invalid_value(v, fmt::format("variant index 0 <= i < {}", names.size())));
  }
  return std::unexpected(invalid_type(v, "variant identifier"));
}

}  // namespace quarn::core::json
