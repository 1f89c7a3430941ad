// Async-signal-safe pieces of report writing: no allocation, only system calls.
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "quarn/log/logger.hpp"
#include "quarn/platform/fnv.hpp"
#include "quarn/platform/utf8.hpp"
#include "report_json.hpp"

namespace quarn::log::detail {
namespace {

// Keeps out terminated, and changes nothing when the text and its terminator do not fit: with size
// 8 and len 5, two more characters fit but three do not.
bool append(char* out, std::size_t size, std::size_t& len, std::string_view s) noexcept {
  if (len + s.size() + 1 > size) return false;
  std::memcpy(out + len, s.data(), s.size());
  len += s.size();
  out[len] = '\0';
  return true;
}

// Record layout filled in by the getdents64 system call, used directly because opendir allocates.
// d_reclen is the distance to the next record.
struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// More than five characters means that something stands before ".json".
bool is_report_name(std::string_view name) noexcept {
  return name.size() > 5 && name.ends_with(".json") && platform::is_valid_utf8(name);
}

}  // namespace

// Writes no terminator, so callers must use the returned length. Zero gives one digit, and the
// largest value needs 20.
std::size_t format_u64(std::uint64_t value, char* out) noexcept {
  char tmp[24];
  std::size_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

// Fills from the right, lowest four bits first, and keeps leading zeros; out needs 17 bytes.
void fnv1a_hex(std::string_view bytes, char* out) noexcept {
  std::uint64_t h = platform::fnv1a64(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    out[i] = kHex[h & 15];
    h >>= 4;
  }
  out[16] = '\0';
}

// Picks digits by position, which assumes a four-digit year. 2024-03-05T09:07:02.123Z with
// fingerprint 89abcdef01234567 gives 20240305-090702-89abcdef. With the time in front, names sort
// by age to the second.
std::size_t format_report_id(std::uint64_t at_ms, std::string_view fingerprint, char* out) noexcept {
  char stamp[kTimestampSize];
  format_timestamp(at_ms, stamp);  // YYYY-MM-DDTHH:MM:SS.mmmZ
  const char* s = stamp;
  std::size_t n = 0;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) out[n++] = s[i];
  out[n++] = '-';
  for (int i : {11, 12, 14, 15, 17, 18}) out[n++] = s[i];
  out[n++] = '-';
  for (std::size_t i = 0; i < 8 && i < fingerprint.size(); ++i) out[n++] = fingerprint[i];
  out[n] = '\0';
  return n;
}

bool make_directories(const char* path) noexcept {
  char buf[4096];
  const std::size_t len = std::strlen(path);
  if (len == 0 || len >= sizeof buf) return false;
  std::memcpy(buf, path, len + 1);
  // Creates each parent in turn by cutting the path at its slashes. Starting at 1 avoids an empty
  // path for a leading slash, and i == len handles the last component.
  for (std::size_t i = 1; i <= len; ++i) {
    if (buf[i] == '/' || buf[i] == '\0') {
      const char saved = buf[i];
      buf[i] = '\0';
      if (::mkdir(buf, 0755) != 0 && errno != EEXIST) return false;
      buf[i] = saved;
    }
  }
  // mkdir reports EEXIST for a plain file too, so the final check makes sure a directory is there.
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries id.json, then id-1.json up to id-999.json. The caller owns the returned descriptor and
// finds the chosen name in path_out.
int create_report_file(const char* folder, std::string_view id, char* path_out, std::size_t path_size) noexcept {
  for (std::uint64_t attempt = 0; attempt < 1000; ++attempt) {
    std::size_t len = 0;
    path_out[0] = '\0';
    if (!append(path_out, path_size, len, folder) || !append(path_out, path_size, len, "/") ||
        !append(path_out, path_size, len, id)) {
      return -1;
    }
    if (attempt > 0) {
      char num[24];
      const std::size_t n = format_u64(attempt, num);
      if (!append(path_out, path_size, len, "-") || !append(path_out, path_size, len, std::string_view(num, n))) {
        return -1;
      }
    }
    if (!append(path_out, path_size, len, ".json")) return -1;
    // O_EXCL makes check and creation one step, so two processes cannot claim the same name.
    const int fd = ::open(path_out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Deletes one file per pass, so at most 64 per call; names start with the time, so the first in
// order is the oldest.
void prune_reports(const char* folder, std::size_t keep, std::string_view spare) noexcept {
  // A few passes, each deleting the name that sorts first while too many remain.
  for (int pass = 0; pass < 64; ++pass) {
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char buf[8192];
    char first[256] = {};
    std::size_t count = 0;
    while (true) {
      const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + off);
        // Advance before the checks below, or a skipped entry would be read again forever.
        off += d->d_reclen;
        const std::string_view name(d->d_name);
        if (!is_report_name(name) || name.size() >= sizeof first) continue;
        // Some file systems do not report a type, so unknown entries count as reports.
        if (d->d_type != DT_REG && d->d_type != DT_UNKNOWN) continue;
        ++count;
        // The spare counts towards keep but is no candidate: with keep 3 and four reports, one of
        // the other three goes.
        if (name == spare) continue;
        if (first[0] == '\0' || name < std::string_view(first)) {
          std::memcpy(first, name.data(), name.size());
          first[name.size()] = '\0';
        }
      }
    }
    if (count <= keep || first[0] == '\0') {
      ::close(dir);
      return;
    }
    ::unlinkat(dir, first, 0);
    ::close(dir);
  }
}

}  // namespace quarn::log::detail
