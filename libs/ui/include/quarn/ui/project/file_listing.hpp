#pragma once
// The files of one folder with their modification times, for the folders the
// program keeps (sessions, backups, recovery) and trims by age.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quarn::ui {

struct FileStamp {
  std::uint64_t modified = 0;
  std::filesystem::path path;
};
// The regular files directly in `folder` (symbolic links not followed, so not
// listed); an unreadable folder gives an empty list.
std::vector<FileStamp> list_files_with_mtime(const std::filesystem::path& folder);

}  // namespace quarn::ui
