#pragma once
// The session and recovery records read their fields one by one: a field takes the
// value read, or the read's error ends the record.

#include <expected>
#include <utility>

#include "quarn/core/json/defaulted_record.hpp"

namespace quarn::ui {

template <typename T, typename U>
core::json::FieldStatus assign_field(T& field, std::expected<U, core::json::ReadError> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  field = std::move(*read);
  return {};
}

}  // namespace quarn::ui
