/*
 * Turns a failed file step into one line of text: a phrase for the step, the path, and the
 * system's reason for the error code.
 */
#include "quarn/platform/file_error.hpp"

#include <fmt/core.h>

namespace quarn::platform {

std::string FileError::message() const {
  const char* what = "could not write";
  switch (step) {
    case FileStep::create_folder: what = "could not create the folder"; break;
    case FileStep::create_temp: what = "could not create"; break;
    case FileStep::write: what = "could not write"; break;
    case FileStep::flush: what = "could not flush"; break;
    case FileStep::rename: what = "could not replace"; break;
    case FileStep::open: what = "could not open"; break;
    case FileStep::read: what = "could not read"; break;
    // Returns at once, since this case is a finding about the path and has no system reason to
    // append.
    case FileStep::not_regular: return fmt::format("{} is not a regular file", path.string());
  }
  return fmt::format("{} {}: {}", what, path.string(), code.message());
}

}  // namespace quarn::platform
