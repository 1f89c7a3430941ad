#pragma once
// The reader of a small record whose every field has a default: object form by key
// (unknown keys skipped, a repeated key an error), array form by position, shorter
// arrays leaving the trailing fields at their defaults.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "quarn/core/json/read.hpp"

namespace quarn::core::json {

using FieldStatus = std::expected<void, ReadError>;

// A record whose every field has a default: object form by key, array form by
// position, shorter arrays leaving the trailing fields at their defaults.
template <typename T, std::size_t N>
[[nodiscard]] std::expected<T, ReadError> read_defaulted(
    const Value& v, std::string_view name, const std::array<std::string_view, N>& keys,
    const std::function<FieldStatus(T&, std::size_t, const Value&)>& field) {
  const std::string expected_type = "struct " + std::string(name);
  return read_record<T>(
      v, expected_type,
      [&](const Value& object) -> std::expected<T, ReadError> {
        T record{};
        RecordReader fields(object, keys);
        for (;;) {
          auto f = fields.next();
          if (!f) return std::unexpected(std::move(f.error()));
          if (*f == RecordReader::kEnd) break;
          if (auto ok = field(record, *f, fields.value()); !ok) return std::unexpected(std::move(ok.error()));
        }
        return record;
      },
      [&](const Value& array) -> std::expected<T, ReadError> {
        T record{};
        const std::string expectation = expected_type + " with " + std::to_string(N) + " elements";
        ArrayReader items(array, expectation);
        for (std::size_t i = 0; i < N; ++i) {
          const Value* item = items.next();
          if (item == nullptr) return record;
          if (auto ok = field(record, i, *item); !ok) return std::unexpected(std::move(ok.error()));
        }
        if (auto extra = items.finish()) return std::unexpected(std::move(*extra));
        return record;
      });
}

}  // namespace quarn::core::json
