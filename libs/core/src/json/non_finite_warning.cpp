/*
 * Sends one warning to the program log, naming which of NaN, inf or -inf was replaced.
 */
#include "non_finite_warning.hpp"

#include <cmath>

#include "quarn/log/log.hpp"

namespace quarn::core::json::detail {

void warn_non_finite(float x) {
  quarn::log::warn("quarn_core::json", "a non-finite number ({}) was written as the nearest finite value",
                   std::isnan(x) ? "NaN" : (x > 0 ? "inf" : "-inf"));
}

}  // namespace quarn::core::json::detail
