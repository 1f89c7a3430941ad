/*
 * Copies environment values into strings of their own, since a later change to the environment can
 * invalidate the pointer from getenv. One look-up turns away empty values, the other text that is
 * not UTF-8.
 */
#include "settings/env.hpp"

#include <cstdlib>

#include "quarn/platform/utf8.hpp"

namespace quarn::core::settings::detail {

std::optional<std::string> env_raw_nonempty(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace quarn::core::settings::detail
