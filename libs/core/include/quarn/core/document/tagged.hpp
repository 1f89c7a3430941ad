#pragma once
// Internally tagged records: enumerations stored as one object whose tag key names
// the variant beside the variant's own fields ({"mode": "words", "per_page": 3}), or
// positionally as [tag, field, ...]. Reading goes in two steps: the tag split finds
// the tag wherever it stands and keeps every other member (or element) as the
// buffered rest; then the chosen variant reads its fields from that rest.
//
// The same code serves both reader roads. On the value tree a key is never repeated;
// on the in-file-order road a repeated tag or field key is "duplicate field `{}`" and
// errors carry their position.
//
// The rest refers into the value it was split from, which must outlive it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/value.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/core/value/values.hpp"

namespace quarn::core::tagged {

using json::ReadError;
using json::Value;

// The shape of one internally tagged enumeration.
struct TaggedEnum {
  std::string_view name;                   // "Grouping", for messages
  std::string_view tag_key;                // "mode"
  std::span<const std::string_view> tags;  // tag values in variant order
};

// Everything of the record but its tag.
struct Rest {
  bool is_map = true;
  std::vector<const json::Member*> entries;  // map form, in the order met
  std::vector<const Value*> elements;        // sequence form, after the tag
  json::Position position;                   // of the whole record
};

struct Split {
  std::size_t index = 0;  // the variant
  Rest rest;
};

// Splits an object or array into its variant index and the rest. Other kinds are
// "invalid type: {}, expected internally tagged enum {name}".
[[nodiscard]] std::expected<Split, ReadError> split_tag(const Value& record, const TaggedEnum& shape);

// The tag value alone: a string naming a variant, else "invalid type: {}, expected
// variant identifier"; an unknown name lists the tags.
[[nodiscard]] std::expected<std::size_t, ReadError> tag_from_json_value(const Value& tag, const TaggedEnum& shape);

// A variant without fields: from a map every entry is ignored; from a sequence any
// element is "invalid length {n}, expected 0 elements in sequence".
[[nodiscard]] std::optional<ReadError> expect_unit_variant(const Rest& rest);

// The fields of one variant with fields.
struct VariantShape {
  std::string_view enum_name;     // "Grouping"
  std::string_view variant_name;  // "Lines"
  std::span<const std::string_view> keys;
  // Fields that an object may leave out (`fps` of the gif settings); the sequence
  // form has a position for every field.
  std::uint32_t optional_mask = 0;
};

// "struct variant Grouping::Lines with 2 elements" ("1 element" for one field).
std::string short_sequence_text(const VariantShape& shape);

template <typename ReadField>
[[nodiscard]] std::optional<ReadError> read_variant_fields_at(const Rest& rest, const VariantShape& shape,
                                                              ReadField& read_field);

// Reads the rest as the variant's fields, handing each present field's value to
// read_field(index, value), which returns an error or none. Map form: unknown keys
// are ignored, a field met twice is "duplicate field `{}`", then the first absent
// required field in declaration order is "missing field `{}`". Sequence form: fields
// by position; too few or too many elements are "invalid length".
//
// The fields are read once the whole record has been taken in, so their errors
// stand at the record's end.
template <typename ReadField>
[[nodiscard]] std::optional<ReadError> read_variant_fields(const Rest& rest, const VariantShape& shape,
                                                           ReadField&& read_field) {
  auto e = read_variant_fields_at(rest, shape, read_field);
  if (e) e->position = rest.position;
  return e;
}

template <typename ReadField>
[[nodiscard]] std::optional<ReadError> read_variant_fields_at(const Rest& rest, const VariantShape& shape,
                                                              ReadField& read_field) {
  const std::size_t n = shape.keys.size();
  if (!rest.is_map) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= rest.elements.size()) return json::invalid_length(i, short_sequence_text(shape), rest.position);
      if (auto e = read_field(i, *rest.elements[i])) return e;
    }
    if (rest.elements.size() > n) {
      return json::invalid_length(
          rest.elements.size(),
          n == 1 ? std::string("1 element in sequence") : std::to_string(n) + " elements in sequence", rest.position);
    }
    return std::nullopt;
  }
  std::uint64_t seen = 0;
  for (const json::Member* m : rest.entries) {
    const std::size_t f = json::field_index(m->key, shape.keys);
    if (f >= n) continue;
    if ((seen >> f) & 1u) return json::duplicate_field(shape.keys[f], m->key_position);
    seen |= std::uint64_t(1) << f;
    if (auto e = read_field(f, m->value)) return e;
  }
  for (std::size_t f = 0; f < n; ++f) {
    if (!((seen >> f) & 1u) && !((shape.optional_mask >> f) & 1u)) {
      return json::missing_field(shape.keys[f], rest.position);
    }
  }
  return std::nullopt;
}

// ---- field kinds as buffered content holds them --------------------------------

// Records read from buffered content take the tree's object and array rules, except
// that elements after the last field are "{n} elements in sequence".
[[nodiscard]] std::expected<Time, ReadError> time_from_buffered(const Value& v);
[[nodiscard]] std::expected<Rgba8, ReadError> rgba8_from_buffered(const Value& v);

}  // namespace quarn::core::tagged
