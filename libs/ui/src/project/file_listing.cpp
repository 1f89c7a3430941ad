/*
 * Lists a folder's regular files, each with its modification time as a raw tick count, and gives
 * an empty list when the folder cannot be opened.
 */
#include "quarn/ui/project/file_listing.hpp"

#include <system_error>

namespace quarn::ui {

std::vector<FileStamp> list_files_with_mtime(const std::filesystem::path& folder) {
  std::vector<FileStamp> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    // The link itself is examined, so symlinks are skipped, as are entries whose status cannot be
    // read.
    if (!std::filesystem::is_regular_file(it->symlink_status(e2))) continue;
    const auto t = std::filesystem::last_write_time(it->path(), e2);
    if (e2) continue;
    out.push_back({static_cast<std::uint64_t>(t.time_since_epoch().count()), it->path()});
  }
  return out;
}

}  // namespace quarn::ui
