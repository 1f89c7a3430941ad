// The fuzz build compiles the reader alone, without the logging library.
#include "../src/json/non_finite_warning.hpp"

namespace quarn::core::json::detail {

void warn_non_finite(float) {}

}  // namespace quarn::core::json::detail
