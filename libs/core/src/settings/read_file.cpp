/*
 * Reads a regular file into memory through one descriptor, giving up once the content passes the
 * limit. Each exit closes the descriptor, and failures come back as errno codes.
 */
#include "settings/read_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::core::settings::detail {

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                            std::size_t max_bytes) {
  const auto error = [](int code) { return std::unexpected(std::error_code(code, std::generic_category())); };
  // O_NONBLOCK: a FIFO under the name must not hang the caller; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return error(errno);
  struct stat st {};
  // Asks about the open descriptor rather than the path, so the file checked is the file read even
  // if the name is replaced in between.
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return error(code);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return error(EISDIR);
  }
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return error(code);
    }
    if (n == 0) break;
    // Counted on the bytes actually read, not on the size from fstat, so a file that grows
    // meanwhile is still stopped. Exactly max_bytes is accepted.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return error(EFBIG);
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace quarn::core::settings::detail
