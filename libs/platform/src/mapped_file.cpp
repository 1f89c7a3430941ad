/*
 * Maps a file read-only into memory, either directly or through an unnamed private copy that later
 * changes to the source can't reach. Both ways of opening fill in a MappedFile, which owns the
 * mapping and unmaps it when destroyed or assigned over. The descriptors are closed once the map
 * exists, because a mapping keeps its file alive without them. An empty file gives a successful
 * result with a null pointer and size 0.
 */
#include "quarn/platform/mapped_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn::platform {

namespace {

// Closes the descriptor on every way out of the scope; a negative value from a failed open may be
// held and is not closed.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Taking the code by value fixes errno before strerror, or a descriptor closing on return, can
// change it.
std::unexpected<MapError> os_error(int code) { return std::unexpected(MapError{code, std::strerror(code)}); }

// Copies at most `length` bytes from the start of `in`; fewer when it ends first.
// Returns the count copied, or an errno.
[[nodiscard]] std::expected<std::uint64_t, int> copy_prefix(int in, int out, std::uint64_t length) {
  std::uint64_t copied = 0;
  bool in_kernel = true;
  char buf[65536];
  while (copied < length) {
    if (in_kernel) {
      // Null offsets make both descriptors move their own positions, and a call may copy less than
      // asked, hence the loop.
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(length - copied), 0);
      if (n > 0) {
        copied += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      // Kernels and file systems without it: the same copy through a buffer.
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return std::unexpected(errno);
      in_kernel = false;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, length - copied));
    // Reads and writes at explicit offsets, so the fallback goes on from what the kernel already
    // copied.
    const ssize_t r = ::pread(in, buf, want, static_cast<off_t>(copied));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (r == 0) break;
    // A write may be short; the whole block has to land before the count moves on, as the next
    // read offset comes from it.
    for (ssize_t done = 0; done < r;) {
      const ssize_t w =
          ::pwrite(out, buf + done, static_cast<std::size_t>(r - done), static_cast<off_t>(copied + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno);
      }
      done += w;
    }
    copied += static_cast<std::uint64_t>(r);
  }
  return copied;
}

}  // namespace

// Emptying the source leaves one owner, so the region is unmapped once.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

void MappedFile::release(std::size_t offset, std::size_t length) const noexcept {
  if (!data_ || offset >= size_) return;
  // Clamped by subtraction, so a huge length can't overflow the sum with the offset.
  length = std::min(length, size_ - offset);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // The start rounds up and the end rounds down, so bytes outside the range keep their pages. With
  // 4096-byte pages, offset 5000 and length 10000 in a larger map drop only 8192 to 12288.
  const std::size_t first = (offset + page - 1) / page * page;
  // The map's last page may be partial; its end still counts as a page end.
  const std::size_t end = offset + length == size_ ? (size_ + page - 1) / page * page : (offset + length) / page * page;
  if (end <= first) return;
  // Never written, so dropping the pages loses nothing; a failure only costs memory.
  (void)::madvise(static_cast<char*>(data_) + first, end - first, MADV_DONTNEED);
}

std::expected<MappedFile, MapError> MappedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(MapError{errno, std::strerror(errno)});
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before the close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(MapError{err, std::strerror(err)});
  }
  MappedFile m;
  // mmap rejects a length of zero, so an empty file skips it.
  if (st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(MapError{err, std::strerror(err)});
    }
    m.data_ = p;
    m.size_ = static_cast<std::size_t>(st.st_size);
  }
  ::close(fd);
  return m;
}

std::expected<MappedFile, MapError> MappedFile::open_private_copy(const std::filesystem::path& source,
                                                                  const std::filesystem::path& folder) {
  // Non-blocking so that a FIFO planted under the name fails instead of waiting.
  OwnedFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

  // The temporary file has no name, so there is nothing to delete: the system frees it once the
  // descriptor and the map are gone.
  OwnedFd copy(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (copy.get() < 0) {
    auto error = os_error(errno);
    error.error().copy_unavailable = true;
    return error;
  }
  // Stops at the size seen by fstat, so a source that keeps growing can't prolong the copy.
  auto copied = copy_prefix(in.get(), copy.get(), static_cast<std::uint64_t>(st.st_size));
  if (!copied) {
    auto error = os_error(copied.error());
    // A folder too full for the copy is as good as one that cannot hold it.
    error.error().copy_unavailable = copied.error() == ENOSPC || copied.error() == EDQUOT;
    return error;
  }
  MappedFile m;
  // Uses the count copied, not the size from fstat: if the source shrank meanwhile, touching map
  // pages past the copy's end would raise SIGBUS.
  if (*copied > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(*copied), PROT_READ, MAP_PRIVATE, copy.get(), 0);
    if (p == MAP_FAILED) return os_error(errno);
    m.data_ = p;
    m.size_ = static_cast<std::size_t>(*copied);
  }
  return m;
}

}  // namespace quarn::platform
