/*
 * Reads a regular file into a string under a byte limit, either refusing a longer file or keeping
 * just its head. Both public functions share one loop and differ in the `whole` flag. Failures
 * carry the step, the error code and the path.
 */
#include "quarn/platform/read_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::platform {

namespace {

// `whole`: past `max_bytes` is EFBIG; otherwise the read stops there.
std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                        bool whole) {
  const auto error = [&](FileStep step, int code) {
    return std::unexpected(FileError{step, std::error_code(code, std::generic_category()), path});
  };
  // O_NONBLOCK: a FIFO under the name must not hang the caller; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return error(FileStep::open, errno);
  struct stat st {};
  // Checking the open descriptor rather than the path means the type belongs to the file that will
  // be read, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close() may overwrite errno.
    const int code = errno;
    ::close(fd);
    return error(FileStep::open, code);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return error(FileStep::not_regular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return error(FileStep::read, code);
    }
    if (n == 0) break;
    std::size_t got = static_cast<std::size_t>(n);
    // With a limit of 10000, a first read of 8192 bytes fits. If the next brings 4000, the
    // whole-file mode fails with EFBIG, while the head mode keeps 1808 of them. A file of exactly
    // the limit passes in both modes.
    if (out.size() + got > max_bytes) {
      if (whole) {
        ::close(fd);
        return error(FileStep::read, EFBIG);
      }
      got = max_bytes - out.size();
    }
    out.append(buffer, got);
    if (!whole && out.size() == max_bytes) break;
  }
  ::close(fd);
  return out;
}

}  // namespace

std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_regular_file(path, max_bytes, true);
}

std::expected<std::string, FileError> read_file_head(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_regular_file(path, max_bytes, false);
}

}  // namespace quarn::platform
