#include "quarn/testing/process_files.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quarn::test {

// POSIX reads rather than a file stream: libstdc++'s stream buffer throws on a read
// error whatever the stream's exception mask, and a reader iterating the buffer
// meets that exception.
std::optional<std::string> read_proc_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> read_process_file(int pid, std::string_view name) {
  return read_proc_file(std::filesystem::path("/proc") / std::to_string(pid) / name);
}

bool process_ended(int pid) {
  const auto stat = read_process_file(pid, "stat");
  if (!stat) return true;
  // The state follows the command name, which may itself hold ") ".
  const auto close = stat->rfind(") ");
  if (close == std::string::npos || close + 2 >= stat->size()) return true;
  const char state = (*stat)[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace quarn::test
