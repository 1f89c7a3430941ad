#include "quarn/encode/io_error.hpp"

#include <fmt/core.h>

namespace quarn::encode {

std::string IoError::message() const {
  if (!code) return what;
  return fmt::format("{}: {}", what, code.message());
}

}  // namespace quarn::encode
