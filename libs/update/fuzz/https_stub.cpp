// The fuzz build has no HTTP layer; the reader never makes an HTTP error.
#include "quarn/platform/net/https.hpp"

namespace quarn::platform::net {

std::string HttpsError::message() const { return detail; }

}  // namespace quarn::platform::net
