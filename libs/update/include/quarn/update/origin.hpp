#pragma once
// The origin of an address, as the update check compares a download address with the
// manifest's own: scheme and authority with ASCII letters lowered, user information
// and port kept as written, so ":443" or "user@" make another origin.

#include <optional>
#include <string>
#include <string_view>

namespace quarn::update {

// "{scheme}://{authority}", or none for a relative address or an empty part.
[[nodiscard]] std::optional<std::string> url_origin(std::string_view url);

}  // namespace quarn::update
