/*
 * Joins an I/O error's detail with its code's text, if one is set.
 */
#include "quarn/encode/io_error.hpp"

#include <fmt/core.h>

namespace quarn::encode {

std::string IoError::message() const {
  if (!code) return detail;
  return fmt::format("{}: {}", detail, code.message());
}

}  // namespace quarn::encode
