#include "quarn/ingest/cache_key.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "quarn/core/settings/paths.hpp"
#include "quarn/platform/fnv.hpp"
#include "quarn/platform/utf8.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

namespace {

struct MemoEntry {
  std::uint64_t length = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  std::string fingerprint;
};

struct Memo {
  std::mutex mutex;
  std::unordered_map<std::string, MemoEntry> entries;
};

Memo& memo() {
  // Never destroyed: detached cache jobs may fingerprint while the process exits.
  static Memo& m = *new Memo;
  return m;
}

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

std::unexpected<CacheKeyError> os_error(int code) {
  return std::unexpected(CacheKeyError{CacheKeyError::Kind::Os, std::error_code(code, std::generic_category())});
}

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly n bytes at offset; short files fail like an unexpected end of file.
[[nodiscard]] std::expected<void, CacheKeyError> read_exact(int fd, std::uint64_t offset, std::byte* out,
                                                            std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (r == 0) return std::unexpected(CacheKeyError{CacheKeyError::Kind::ShortRead, {}});
    done += static_cast<std::size_t>(r);
  }
  return {};
}

// Length of the valid UTF-8 scalar at i, or 0.
std::size_t utf8_scalar(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  std::size_t len = 0;
  return platform::decode_utf8(s, i, cp, len) ? len : 0;
}

}  // namespace

std::string CacheKeyError::message() const {
  switch (kind) {
    case Kind::Os: return code.message();
    case Kind::NotRegularFile: return "not a regular file";
    case Kind::ShortRead: return "failed to fill whole buffer";
    case Kind::CacheFolder: return fmt::format("cache folder {} unusable: {}", path.string(), code.message());
  }
  return code.message();
}

std::string cache_stem(const fs::path& source) {
  const std::string name = canonical_or_same(source).filename().string();
  // The stem drops the text from the last dot on, unless that dot is the first character.
  std::string stem = name;
  if (name != "." && name != "..") {
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
  } else {
    stem.clear();
  }
  if (stem.empty()) return "source";
  std::size_t i = 0, count = 0;
  while (i < stem.size() && count < 40) {
    const std::size_t len = utf8_scalar(stem, i);
    if (len == 0) return "source";
    i += len;
    ++count;
  }
  // The rest must be valid too: an invalid name gets "source" whatever its length.
  for (std::size_t j = i; j < stem.size();) {
    const std::size_t len = utf8_scalar(stem, j);
    if (len == 0) return "source";
    j += len;
  }
  return stem.substr(0, i);
}

[[nodiscard]] std::expected<std::string, CacheKeyError> source_fingerprint(const fs::path& source) {
  const std::string key = canonical_or_same(source).string();
  struct stat st {};
  if (::stat(key.c_str(), &st) != 0) return os_error(errno);
  const auto length = static_cast<std::uint64_t>(st.st_size);
  {
    std::lock_guard lock(memo().mutex);
    const auto it = memo().entries.find(key);
    if (it != memo().entries.end() && it->second.length == length && it->second.mtime_sec == st.st_mtim.tv_sec &&
        it->second.mtime_nsec == st.st_mtim.tv_nsec)
      return it->second.fingerprint;
  }

  // Non-blocking so that a named pipe in place of a source fails its read instead of
  // waiting forever for a writer; regular files are unaffected.
  File file(::open(key.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return os_error(errno);
  // Only a regular file has a length that bounds the read: a device, a FIFO or a
  // link to one reports 0 and would be read "to the end" for ever.
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return os_error(errno);
  if (S_ISDIR(opened.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(opened.st_mode)) return std::unexpected(CacheKeyError{CacheKeyError::Kind::NotRegularFile, {}});

  constexpr std::uint64_t kWhole = 524288;
  constexpr std::uint64_t kWindow = 65536;
  std::vector<std::byte> bytes;
  bytes.reserve(kWhole + 8);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::byte>((length >> (8 * i)) & 0xff));
  if (length <= kWhole) {
    // Read to the end, which may differ from the length seen a moment ago, but never
    // past the budget: a file growing under us must not make the read unbounded.
    std::byte buf[65536];
    std::uint64_t offset = 0;
    while (offset < kWhole) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, kWhole - offset));
      const ssize_t r = ::pread(file.get(), buf, want, static_cast<off_t>(offset));
      if (r < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (r == 0) break;
      bytes.insert(bytes.end(), buf, buf + r);
      offset += static_cast<std::uint64_t>(r);
    }
  } else {
    for (std::uint64_t i = 0; i < 8; ++i) {
      const std::uint64_t offset = (length - kWindow) * i / 7;
      const std::size_t at = bytes.size();
      bytes.resize(at + kWindow);
      if (auto r = read_exact(file.get(), offset, bytes.data() + at, kWindow); !r) return std::unexpected(r.error());
    }
  }
  std::string fingerprint = fmt::format("{:016x}", platform::fnv1a64(bytes));
  {
    std::lock_guard lock(memo().mutex);
    memo().entries[key] = MemoEntry{length, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, fingerprint};
  }
  return fingerprint;
}

[[nodiscard]] std::expected<CacheEntryBase, CacheKeyError> cache_entry_base(const fs::path& source,
                                                                            const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(CacheKeyError{CacheKeyError::Kind::CacheFolder, ec, root});
  auto fingerprint = source_fingerprint(source);
  if (!fingerprint) return std::unexpected(fingerprint.error());
  return CacheEntryBase{root, *fingerprint + "-" + cache_stem(source)};
}

[[nodiscard]] std::expected<CacheEntryBase, CacheKeyError> cache_entry_base(const fs::path& source) {
  return cache_entry_base(source, core::settings::cache_root());
}

}  // namespace quarn::ingest
