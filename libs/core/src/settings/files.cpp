#include "quarn/core/settings/files.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quarn/platform/utf8.hpp"

namespace quarn::core::settings {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_temp_counter{0};

std::error_code last_error() { return {errno, std::generic_category()}; }

std::unexpected<FileError> fail(WriteStep step, std::error_code code, const fs::path& path) {
  return std::unexpected(FileError{step, code, path});
}

// Flushes a folder so that a rename inside it survives a power loss.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The process id of a name ".{name}.tmp-{pid}-{n}", or 0 when it is not one.
pid_t temp_file_owner(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const auto last_dash = name.rfind('-');
  if (last_dash == std::string_view::npos || !all_digits(name.substr(last_dash + 1))) return 0;
  const std::string_view head = name.substr(0, last_dash);
  const auto pid_dash = head.rfind('-');
  if (pid_dash == std::string_view::npos) return 0;
  const std::string_view pid_text = head.substr(pid_dash + 1);
  if (!all_digits(pid_text) || !head.substr(0, pid_dash).ends_with(".tmp")) return 0;
  if (pid_dash - 4 < 2) return 0;  // needs a target name of at least one character
  long long pid = 0;
  const auto [ptr, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (ec != std::errc() || pid <= 0 || pid > 0x7fffffff) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

std::string FileError::message() const {
  const char* what = "could not write";
  switch (step) {
    case WriteStep::create_folder: what = "could not create the folder"; break;
    case WriteStep::create_temp: what = "could not create"; break;
    case WriteStep::write: what = "could not write"; break;
    case WriteStep::flush: what = "could not flush"; break;
    case WriteStep::rename: what = "could not replace the file with"; break;
  }
  return fmt::format("{} {}: {}", what, path.string(), code.message());
}

std::string atomic_temp_name(const fs::path& target, std::uint64_t n) {
  std::string name = target.filename().string();
  if (name.empty() || !platform::is_valid_utf8(name)) name = "quarn-write";
  return fmt::format(".{}.tmp-{}-{}", name, ::getpid(), n);
}

std::expected<void, FileError> write_file_atomically(const fs::path& target,
                                                     std::span<const std::byte> bytes) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(WriteStep::create_folder, ec, folder);

  const fs::path temp = folder / atomic_temp_name(target, g_temp_counter.fetch_add(1));
  // O_NOFOLLOW: a link planted under the temporary name must not redirect the write.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(WriteStep::create_temp, last_error(), temp);

  const auto abandon = [&](WriteStep step, std::error_code code, bool close_fd) {
    if (close_fd) ::close(fd);
    ::unlink(temp.c_str());
    return fail(step, code, temp);
  };

  const auto* data = reinterpret_cast<const char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(WriteStep::write, last_error(), true);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(WriteStep::flush, last_error(), true);
  if (::close(fd) != 0) return abandon(WriteStep::flush, last_error(), false);
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(WriteStep::rename, last_error(), false);
  // The target already holds the new bytes; a failed folder flush only weakens
  // durability, so it does not turn the write into a failure.
  sync_folder(folder);
  return {};
}

std::expected<void, FileError> write_file_atomically(const fs::path& target, std::string_view bytes) {
  return write_file_atomically(target, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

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

std::size_t remove_dead_temp_files(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  const pid_t self = ::getpid();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const pid_t owner = temp_file_owner(it->path().filename().native());
    if (owner == 0 || owner == self) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    // ESRCH: no such process. EPERM means it runs under another user: keep its file.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace quarn::core::settings
