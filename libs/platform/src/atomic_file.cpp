/*
 * Replaces a file by writing a temporary beside it, flushing that, and renaming it over the
 * target, so a reader opening the target finds either the old content or the new. The temporary's
 * name carries the writer's process id, and the sweep reads that id back to tell leftovers of
 * ended processes from writes still in progress. The building and the parsing of that name must
 * therefore change together. After a successful rename, each write also sweeps dead temporaries of
 * its own target.
 */
#include "quarn/platform/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/platform/utf8.hpp"

namespace quarn::platform {
namespace fs = std::filesystem;

namespace {

// Shared by all threads: together with the process id it gives each concurrent write its own
// temporary, even for the same target.
std::atomic<std::uint64_t> g_temp_counter{0};

// Reads errno, so it must run before any other call that could overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

std::unexpected<FileError> fail(FileStep step, std::error_code code, const fs::path& path) {
  return std::unexpected(FileError{step, code, path});
}

// An empty text is refused, and so is a sign, which std::from_chars would otherwise accept as a
// leading minus.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct TempFileName {
  pid_t owner = 0;
  std::string_view target;
};

// The writer and target of a name ".{name}.tmp-{pid}-{n}", or none when it is not one.
std::optional<TempFileName> parse_temp_name(std::string_view name) {
  // Parsed from the right, because the target's name may itself hold dashes. For ".a.tmp-12-3" the
  // last dash is at 9 and the one before the pid at 6, giving owner 12 and target "a".
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  const auto last_dash = name.rfind('-');
  if (last_dash == std::string_view::npos || !all_digits(name.substr(last_dash + 1))) return std::nullopt;
  const std::string_view head = name.substr(0, last_dash);
  const auto pid_dash = head.rfind('-');
  if (pid_dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid_text = head.substr(pid_dash + 1);
  if (!all_digits(pid_text) || !head.substr(0, pid_dash).ends_with(".tmp")) return std::nullopt;
  // The ".tmp" check above guarantees pid_dash is at least 4, so the subtraction cannot wrap.
  // "..tmp-12-3" has it at 5 and is refused, since 5 - 4 leaves just the leading dot.
  if (pid_dash - 4 < 2) return std::nullopt;  // needs a target name of at least one character
  long long pid = 0;
  const auto [ptr, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  // Zero must not pass: kill would take it as the caller's whole process group. The upper bound
  // keeps the cast to pid_t exact.
  if (ec != std::errc() || pid <= 0 || pid > 0x7fffffff) return std::nullopt;
  return TempFileName{static_cast<pid_t>(pid), name.substr(1, pid_dash - 5)};
}

std::size_t remove_dead_temp_files_matching(const fs::path& folder, std::optional<std::string_view> target_name) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  const pid_t self = ::getpid();
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    const auto temp = parse_temp_name(name);
    // Files of this very process are skipped, as another thread may still be writing one.
    if (!temp || temp->owner == self || (target_name && temp->target != *target_name)) continue;
    std::error_code type_ec;
    // is_regular_file follows links, so links need the second test.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    // ESRCH: no such process. EPERM means it runs under another user: keep its file.
    if (::kill(temp->owner, 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

// Used both to name a temporary and to sweep for it, so a target with an empty or ill-formed name
// still finds its own leftovers under the substitute.
std::string temp_target_name(const fs::path& target) {
  std::string name = target.filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "quarn-write";
  return name;
}

}  // namespace

// Flushes the folder's entries, which is what makes a rename in it last through a crash. Failures
// are ignored.
void sync_folder(const fs::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string atomic_temp_name(const fs::path& target, std::uint64_t n) {
  return fmt::format(".{}.tmp-{}-{}", temp_target_name(target), ::getpid(), n);
}

[[nodiscard]] std::expected<void, FileError> write_file_atomically(const fs::path& target,
                                                                   std::span<const std::byte> bytes) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(FileStep::create_folder, ec, folder);

  // The temporary lives in the target's folder because rename cannot cross file systems.
  const fs::path temp = folder / atomic_temp_name(target, g_temp_counter.fetch_add(1));
  // O_NOFOLLOW: a link planted under the temporary name must not redirect the write.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  // Errors name the file the caller asked for: the temporary means nothing to people.
  if (fd < 0) return fail(FileStep::create_temp, last_error(), target);

  // The error code arrives as an argument, so errno was read before close and unlink could change
  // it. `close_fd` is false once close has been called, as the descriptor must not be closed
  // twice.
  const auto abandon = [&](FileStep step, std::error_code code, bool close_fd) {
    if (close_fd) ::close(fd);
    ::unlink(temp.c_str());
    return fail(step, code, target);
  };

  const auto* data = reinterpret_cast<const char*>(bytes.data());
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked, so the loop advances by what was accepted. Empty input
  // skips it and yields an empty file.
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(FileStep::write, last_error(), true);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fsync(fd) != 0) return abandon(FileStep::flush, last_error(), true);
  if (::close(fd) != 0) return abandon(FileStep::flush, last_error(), false);
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(FileStep::rename, last_error(), false);
  // The target already holds the new bytes; a failed folder flush only weakens
  // durability, so it does not turn the write into a failure.
  sync_folder(folder);
  remove_dead_temp_files_matching(folder, temp_target_name(target));
  return {};
}

[[nodiscard]] std::expected<void, FileError> write_file_atomically(const fs::path& target, std::string_view bytes) {
  return write_file_atomically(target, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::size_t remove_dead_temp_files(const fs::path& folder) {
  return remove_dead_temp_files_matching(folder, std::nullopt);
}

std::size_t remove_dead_temp_files(const fs::path& folder, std::string_view target_name) {
  return remove_dead_temp_files_matching(folder, target_name);
}

}  // namespace quarn::platform
