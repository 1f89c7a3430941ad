#pragma once
// Environment look-ups in the two forms the folder rules use.

#include <optional>
#include <string>

namespace quarn::core::settings::detail {

// The value when the variable is set and not empty, byte for byte.
std::optional<std::string> env_raw_nonempty(const char* name);

// The value when the variable is set and valid UTF-8; an empty value counts.
std::optional<std::string> env_text(const char* name);

}  // namespace quarn::core::settings::detail
