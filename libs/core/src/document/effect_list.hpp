#pragma once
// The effect list that clips, tracks, legacy overlays and the master bus each carry.

#include <expected>
#include <vector>

#include "quarn/core/document/effects.hpp"
#include "record_fields.hpp"

namespace quarn::core::detail {

[[nodiscard]] inline std::expected<std::vector<Effect>, ReadError> read_effects(const Value& v) {
  return read_list<Effect>(v, Effect::from_json_value);
}

}  // namespace quarn::core::detail
