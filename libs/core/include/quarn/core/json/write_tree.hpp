#pragma once
// Writes a parsed value tree back out. Floats are written as 32-bit values, the
// precision every record of the program's own keeps.

#include "quarn/core/json/value.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core::json {

void write_tree(Writer& w, const Value& v);

}  // namespace quarn::core::json
