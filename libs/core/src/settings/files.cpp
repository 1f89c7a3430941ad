/*
 * Judges file age and clears leftover temporary files from the config tree. Both age tests answer
 * false whenever the time cannot be read, so a caller that deletes old files keeps the ones it
 * cannot date.
 */
#include "quarn/core/settings/files.hpp"

#include <system_error>

#include <sys/stat.h>

namespace quarn::core::settings {
namespace fs = std::filesystem;

bool modified_longer_ago_than(const struct timespec& mtime, std::chrono::nanoseconds age) {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  // Seconds times 1e9 can overflow 64 bits for extreme timestamps, so the sums use 128.
  const __int128 now_ns = static_cast<__int128>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  const __int128 then_ns = static_cast<__int128>(mtime.tv_sec) * 1'000'000'000 + mtime.tv_nsec;
  // A time in the future counts as not old. The test below is strict: a file exactly as old as the
  // limit is not past it.
  if (then_ns > now_ns) return false;
  return now_ns - then_ns > static_cast<__int128>(age.count());
}

bool file_older_than(const fs::path& path, std::chrono::nanoseconds age) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return modified_longer_ago_than(st.st_mtim, age);
}

std::size_t remove_dead_config_temp_files(const fs::path& config) {
  const fs::path state = config / "state";
  std::size_t removed = 0;
  for (const fs::path& folder : {config, state, state / "recovery", state / "sessions"})
    removed += platform::remove_dead_temp_files(folder);
  // Real folders only: a link there leads out of the program's own tree.
  std::error_code ec;
  // Each project folder directly under backups is swept, but nothing deeper. When backups is
  // missing, ec is set and the loop does not start.
  for (fs::directory_iterator it(state / "backups", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // is_directory follows links, so the second test is what keeps linked folders out.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) removed += platform::remove_dead_temp_files(it->path());
  }
  return removed;
}

}  // namespace quarn::core::settings
