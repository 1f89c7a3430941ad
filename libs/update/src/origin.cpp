/*
 * Cuts scheme and authority out of an address by text alone, without decoding or default ports.
 */
#include "quarn/update/origin.hpp"

#include "quarn/platform/ascii.hpp"

namespace quarn::update {

std::optional<std::string> url_origin(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  const std::string_view rest = url.substr(sep + 3);
  // With no path, query or fragment the search gives npos, and substr takes the whole rest.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return std::nullopt;
  std::string origin(url.substr(0, sep));
  origin += "://";
  origin += authority;
  return platform::ascii_lower(origin);
}

}  // namespace quarn::update
