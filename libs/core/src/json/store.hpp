#pragma once
// Reading one JSON value into a field of a record being read: the value reader's
// result goes into the slot, or its error comes back to stop the record.

#include <optional>
#include <utility>

#include "quarn/core/json/read.hpp"

namespace quarn::core::detail {

// Reads one value into a slot. GCC 12 warns, wrongly, that destroying an expected
// that holds a hash map frees a non-heap object; the warning fires in the inlined
// destructor, so it is silenced where the expected lives.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
template <typename T, typename Read>
[[nodiscard]] std::optional<json::ReadError> store(T& slot, Read&& read, const json::Value& v) {
  auto r = read(v);
  if (r) {
    slot = std::move(*r);
    return std::nullopt;
  }
  return std::move(r.error());
}
#pragma GCC diagnostic pop

// null: none; anything else by `read`.
template <typename T, typename Read>
[[nodiscard]] std::optional<json::ReadError> store_optional(std::optional<T>& slot, Read&& read, const json::Value& v) {
  if (v.is_null()) {
    slot.reset();
    return std::nullopt;
  }
  auto r = read(v);
  if (!r) return std::move(r.error());
  slot = std::move(*r);
  return std::nullopt;
}

}  // namespace quarn::core::detail
