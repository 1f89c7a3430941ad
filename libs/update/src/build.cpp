/*
 * Hands out the origin text the build was configured with, as a constant view.
 */
#include "quarn/update/build.hpp"

#ifndef QUARN_UPDATE_ORIGIN
#error "QUARN_UPDATE_ORIGIN is set by libs/update/CMakeLists.txt"
#endif

namespace quarn::update {

std::string_view update_server_base() noexcept { return QUARN_UPDATE_ORIGIN; }

}  // namespace quarn::update
