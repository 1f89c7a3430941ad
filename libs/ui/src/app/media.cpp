/*
 * Checks that an import path names a regular file or a folder, and reports anything else as an
 * import error.
 */
#include "quarn/ui/app/media.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/core.h>

namespace quarn::ui {

std::expected<void, ImportError> import_media_path(App&, const std::string& path) {
  std::error_code ec;
  // Follows symbolic links, so a link to a file passes and a broken one fails.
  const auto status = std::filesystem::status(path, ec);
  if (ec || !(std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status)))
    return std::unexpected(ImportError{fmt::format("Not a supported media file: {}", path)});
  return {};
}

}  // namespace quarn::ui
