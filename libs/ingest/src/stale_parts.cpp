#include "quarn/ingest/stale_parts.hpp"

#include <cerrno>
#include <climits>
#include <string>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include "quarn/core/settings/files.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::ingest {

std::optional<std::uint32_t> part_file_pid(std::string_view name) noexcept {
  constexpr std::string_view kMarker = ".part-";
  const std::size_t at = name.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = name.substr(at + kMarker.size());
  digits = digits.substr(0, digits.find('.'));
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool process_is_running(std::uint32_t pid) noexcept {
  // 0 and values past pid_t would address process groups or every process.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::size_t remove_stale_part_files(const std::filesystem::path& root, std::uint32_t own_pid) {
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return 0;
  std::size_t removed = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (!platform::is_valid_utf8(name)) continue;
    const auto pid = part_file_pid(name);
    if (!pid || *pid == own_pid) continue;
    // A second instance's build in progress carries its live pid.
    if (process_is_running(*pid)) continue;
    const std::filesystem::path path = root / name;
    if (!core::settings::file_older_than(path, kStalePartAge)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace quarn::ingest
