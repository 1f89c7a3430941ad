#pragma once

namespace quarn::core::json::detail {

// Logs that a non-finite float was written as a finite one; called once per writer.
void warn_non_finite(float x);

}  // namespace quarn::core::json::detail
