#include "quarn/core/settings/files.hpp"

#include <sys/stat.h>

namespace quarn::core::settings {
namespace fs = std::filesystem;

bool modified_longer_ago_than(const struct timespec& mtime, std::chrono::nanoseconds age) {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const __int128 now_ns = static_cast<__int128>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  const __int128 then_ns = static_cast<__int128>(mtime.tv_sec) * 1'000'000'000 + mtime.tv_nsec;
  if (then_ns > now_ns) return false;
  return now_ns - then_ns > static_cast<__int128>(age.count());
}

bool file_older_than(const fs::path& path, std::chrono::nanoseconds age) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return modified_longer_ago_than(st.st_mtim, age);
}

}  // namespace quarn::core::settings
