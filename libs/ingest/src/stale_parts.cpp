/*
 * Removes temporary files left in a folder by processes that are no longer running. File names
 * carry the writer's pid, and the helpers here both build those names and parse them, so the two
 * sides have to change together. The sweep skips its own pid and live ones; for an export note it
 * first removes the output temporary the note points to, then the note itself.
 */
#include "quarn/ingest/stale_parts.hpp"

#include <cerrno>
#include <climits>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "quarn/platform/atomic_file.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::ingest {
namespace {

constexpr std::string_view kAudioPrefix = "quarn_export_audio_";
constexpr std::string_view kAudioSuffix = ".wav";
constexpr std::string_view kNoteStem = "quarn_export_output";

// Accepts one leading plus sign and then digits alone; empty, other or too large input gives no
// value. The range is tested after each digit, so the 64-bit value cannot wrap however long the
// text is.
std::optional<std::uint32_t> decimal(std::string_view digits) noexcept {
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

// The note is ours, but the folder may be shared: only a hidden output temporary of
// the same process is ever removed on its word.
void remove_noted_output(const std::filesystem::path& note, std::uint32_t pid) {
  // O_NOFOLLOW makes the open fail if the note's name is a symbolic link, so a path is not read
  // from some other file.
  const int fd = ::open(note.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  char buffer[PATH_MAX];
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + used, sizeof buffer - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    if (used == sizeof buffer) break;
  }
  ::close(fd);
  const std::filesystem::path part(std::string(buffer, used));
  const std::string name = part.filename().string();
  // The path must be absolute, since a relative one would depend on the current folder. The pid in
  // its name must equal the note's, which export_output_part_path ensures for genuine notes.
  if (!part.is_absolute() || !name.starts_with('.') || part_file_pid(name) != pid) return;
  ::unlink(part.c_str());
}

}  // namespace

// Searches from the right, so a marker inside the original name does no harm:
// "a.part-x.part-812.mov" gives 812. The digits end at the next dot or at the end of the name.
std::optional<std::uint32_t> part_file_pid(std::string_view name) noexcept {
  constexpr std::string_view kMarker = ".part-";
  const std::size_t at = name.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = name.substr(at + kMarker.size());
  return decimal(digits.substr(0, digits.find('.')));
}

bool process_is_running(std::uint32_t pid) noexcept {
  // 0 and values past pid_t would address process groups or every process.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  // Signal 0 delivers nothing and only tests for existence. EPERM means the process exists but
  // belongs to another user, so it counts as running.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string export_audio_file_name(std::uint32_t pid) { return fmt::format("{}{}{}", kAudioPrefix, pid, kAudioSuffix); }

std::optional<std::uint32_t> export_audio_pid(std::string_view name) noexcept {
  if (!name.starts_with(kAudioPrefix) || !name.ends_with(kAudioSuffix)) return std::nullopt;
  name.remove_prefix(kAudioPrefix.size());
  name.remove_suffix(kAudioSuffix.size());
  // decimal would accept a plus sign, but export_audio_file_name does not write one.
  if (name.starts_with('+')) return std::nullopt;
  return decimal(name);
}

std::string export_output_note_name(std::uint32_t pid) { return fmt::format("{}.part-{}", kNoteStem, pid); }

std::filesystem::path export_output_part_path(const std::filesystem::path& output, std::uint32_t pid) {
  // "/v/clip.mp4" with pid 812 becomes "/v/.clip.part-812.mp4". The leading dot and the marker are
  // what remove_noted_output looks for.
  return output.parent_path() / fmt::format(".{}.part-{}{}", output.stem().string(), pid, output.extension().string());
}

// Returns how many files were removed from the folder. Outputs removed through a note are not
// counted, and a folder that cannot be opened gives 0.
std::size_t remove_stale_part_files(const std::filesystem::path& root, std::uint32_t own_pid) {
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return 0;
  std::size_t removed = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (!platform::is_valid_utf8(name)) continue;
    const auto pid = export_audio_pid(name) ? export_audio_pid(name) : part_file_pid(name);
    if (!pid || *pid == own_pid) continue;
    // A second instance's build or export in progress carries its live pid; a dead
    // process's files are no one's, however young.
    if (process_is_running(*pid)) continue;
    const std::filesystem::path path = root / name;
    // The note is read before it is unlinked, because the output may lie in another folder and the
    // note is what leads to it.
    if (name == export_output_note_name(*pid)) remove_noted_output(path, *pid);
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed + platform::remove_dead_temp_files(root);
}

}  // namespace quarn::ingest
