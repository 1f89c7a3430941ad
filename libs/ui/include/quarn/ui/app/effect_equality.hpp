#pragma once
// Whether two effects' parameters are the same, as the effect rows compare a copy
// with the document before they commit.

#include "quarn/core/document/effects.hpp"

namespace quarn::ui {

// Equal sizes and, name by name, equal values: a NaN is never equal, -0 equals 0.
bool effect_params_eq(const core::EffectParams& a, const core::EffectParams& b);

}  // namespace quarn::ui
