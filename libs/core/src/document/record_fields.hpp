#pragma once
// The two forms every document record is read in, driven by one per-field function:
// the object form by key (unknown keys skipped, then the first absent required key in
// declaration order), and the array form by position (an absent trailing field takes
// its default unless it is required there; surplus elements are refused).
//
// Fields a record defaults are those left unset in its required masks; the caller
// starts from a record that already holds the defaults of the file format.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "json/store.hpp"
#include "quarn/core/json/read.hpp"

namespace quarn::core::detail {

using json::ReadError;
using json::Value;

struct FieldTable {
  std::span<const std::string_view> keys;
  std::span<const json::KeyAlias> aliases;
  // "struct Marker with 5 elements"
  std::string_view length_text;
  // Bit i set: field i must be present in that form.
  std::uint64_t required_in_object = 0;
  std::uint64_t required_in_array = 0;
};

constexpr std::uint64_t all_fields(std::size_t n) { return n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1; }
constexpr std::uint64_t fields_except(std::size_t n, std::initializer_list<std::size_t> optional) {
  std::uint64_t m = all_fields(n);
  for (std::size_t i : optional) m &= ~(std::uint64_t(1) << i);
  return m;
}

// Every field of a key table but the `optional` ones, by their names.
template <typename Field>
constexpr std::uint64_t required_except(std::initializer_list<std::size_t> optional) {
  return fields_except(Field::other, optional);
}

template <typename ReadField>
[[nodiscard]] std::optional<ReadError> read_object_fields(const Value& object, const FieldTable& table,
                                                          ReadField&& read_field) {
  json::RecordReader fields(object, table.keys, table.aliases);
  while (true) {
    auto f = fields.next();
    if (!f) return f.error();
    if (*f == json::RecordReader::kEnd) break;
    if (auto e = read_field(*f, fields.value())) return e;
  }
  for (std::size_t i = 0; i < table.keys.size(); ++i) {
    if (((table.required_in_object >> i) & 1u) && !fields.seen(i)) return fields.missing(i);
  }
  return std::nullopt;
}

template <typename ReadField>
[[nodiscard]] std::optional<ReadError> read_array_fields(const Value& array, const FieldTable& table,
                                                         ReadField&& read_field) {
  json::ArrayReader elements(array, table.length_text);
  for (std::size_t i = 0; i < table.keys.size(); ++i) {
    const Value* e = elements.next();
    if (!e) {
      if ((table.required_in_array >> i) & 1u) return elements.too_short(i);
      continue;
    }
    if (auto err = read_field(i, *e)) return err;
  }
  return elements.finish();
}

// Entry of a record read by one field function in both forms; `start` holds the
// defaults.
template <typename T, typename MakeReader>
[[nodiscard]] std::expected<T, ReadError> read_record_object(const Value& object, const FieldTable& table, T start,
                                                             MakeReader&& make_reader) {
  if (auto e = read_object_fields(object, table, make_reader(start))) return std::unexpected(std::move(*e));
  return start;
}

template <typename T, typename MakeReader>
[[nodiscard]] std::expected<T, ReadError> read_record_array(const Value& array, const FieldTable& table, T start,
                                                            MakeReader&& make_reader) {
  if (auto e = read_array_fields(array, table, make_reader(start))) return std::unexpected(std::move(*e));
  return start;
}

// The whole entry of such a record: an object by key, an array by position, any
// other kind "invalid type: {}, expected {name}".
template <typename T, typename MakeReader>
[[nodiscard]] std::expected<T, ReadError> read_record(const Value& v, std::string_view name, const FieldTable& table,
                                                      T start, MakeReader&& make_reader) {
  if (v.is_object()) return read_record_object(v, table, std::move(start), make_reader);
  if (v.is_array()) return read_record_array(v, table, std::move(start), make_reader);
  return std::unexpected(json::invalid_type(v, name));
}

// A list: an array read element by element, else "a sequence".
template <typename T, typename Read>
[[nodiscard]] std::expected<std::vector<T>, ReadError> read_list(const Value& v, Read&& read) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.as_array().size());
  for (const Value& item : v.as_array()) {
    auto r = read(item);
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace quarn::core::detail
