/*
 * Keeps a cache folder within a byte budget by deleting the groups that were modified longest ago.
 * Files whose names begin with the same 16-digit hex key form one group, and a scan sums each
 * group's bytes and finds its newest modification time. The budget pass scans afresh, sorts by
 * that time and unlinks group after group, so touching a cached file moves its group to the back
 * of the queue. A separate sweep removes names of a legacy pattern, which the grouping leaves out.
 */
#include "quarn/ingest/cache_reaper.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "quarn/platform/utf8.hpp"

namespace quarn::ingest {

namespace fs = std::filesystem;

namespace {

bool is_hex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool all_of(std::string_view s, bool (*pred)(char) noexcept) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}

// Times before 1970 count as 0, so such files sort as the oldest.
std::int64_t mtime_ns(const struct stat& st) noexcept {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// One pass over the folder's entries with their lstat, skipping what cannot be listed.
class Listing {
 public:
  explicit Listing(const fs::path& root) : dir_(::opendir(root.c_str())) {}
  ~Listing() {
    if (dir_) ::closedir(dir_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  [[nodiscard]] bool open() const noexcept { return dir_ != nullptr; }

  // The next entry other than "." and ".."; false at the end.
  bool next(std::string_view& name, unsigned char& type) {
    while (dirent* e = ::readdir(dir_)) {
      // The view points into the directory entry, so it holds only until the next call.
      name = e->d_name;
      if (name == "." || name == "..") continue;
      type = e->d_type;
      return true;
    }
    return false;
  }
  bool stat_entry(std::string_view name, struct stat& st) const {
    // The copy supplies the terminating null that a view need not have. A symbolic link is
    // described itself, not its target.
    return ::fstatat(::dirfd(dir_), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

 private:
  DIR* dir_;
};

constexpr std::array<std::string_view, 8> kLegacyExtensions = {
    ".pcm", ".pcm.json", ".analysis", ".source-index.json", ".proxy-index.json", ".thumbs", ".mov", ".mjpeg"};

}  // namespace

// The dash must stand at index 16, right after the digits. The result is a view into `name`, and
// letter case is kept, so keys differing in case form separate groups.
std::string_view cache_group_key(std::string_view name) noexcept {
  if (name.size() < 17 || name[16] != '-') return {};
  const std::string_view key = name.substr(0, 16);
  return all_of(key, is_hex) ? key : std::string_view{};
}

std::vector<CacheGroup> scan_cache_groups(const fs::path& root) {
  std::vector<CacheGroup> groups;
  Listing listing(root);
  if (!listing.open()) return groups;
  std::unordered_map<std::string, std::size_t> index;
  std::string_view name;
  unsigned char type = DT_UNKNOWN;
  while (listing.next(name, type)) {
    // Some file systems report no entry type, so an unknown one passes here and the lstat below
    // decides.
    if (type != DT_REG && type != DT_UNKNOWN) continue;
    const std::string_view key = cache_group_key(name);
    if (key.empty() || !platform::is_valid_utf8(name)) continue;
    struct stat st {};
    if (!listing.stat_entry(name, st) || !S_ISREG(st.st_mode)) continue;
    // The size before the append is the new group's index. Indexes stay right when the vector
    // grows, where pointers would not.
    auto [it, added] = index.try_emplace(std::string(key), groups.size());
    if (added) {
      groups.emplace_back();
      groups.back().key = std::string(key);
    }
    CacheGroup& g = groups[it->second];
    g.total_bytes += static_cast<std::uint64_t>(st.st_size);
    g.latest_modified = std::max(g.latest_modified, mtime_ns(st));
    if (name.find(".part-") != std::string_view::npos) g.has_part_file = true;
    g.files.push_back(root / name);
  }
  return groups;
}

bool is_legacy_cache_name(std::string_view name) noexcept {
  if (!cache_group_key(name).empty()) return false;
  if (name.size() < 4) return false;
  if (std::none_of(kLegacyExtensions.begin(), kLegacyExtensions.end(),
                   [&](std::string_view ext) { return name.ends_with(ext); }))
    return false;
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t dash = name.find('-', start);
    pieces.push_back(name.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // Looks for six hex digits, a number and another number in a row, the last cut at its first dot.
  // "clip-a1b2c3-1024-77.pcm" matches at the second piece, with "77.pcm" read as "77".
  for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
    const std::string_view third = pieces[i + 2].substr(0, pieces[i + 2].find('.'));
    if (pieces[i].size() == 6 && all_of(pieces[i], is_hex) && all_of(pieces[i + 1], is_digit) &&
        all_of(third, is_digit))
      return true;
  }
  return false;
}

std::uint64_t sweep_legacy_cache_files(const fs::path& root) {
  std::uint64_t freed = 0;
  Listing listing(root);
  if (!listing.open()) return 0;
  std::string_view name;
  unsigned char type = DT_UNKNOWN;
  while (listing.next(name, type)) {
    if (!platform::is_valid_utf8(name) || !is_legacy_cache_name(name)) continue;
    struct stat st {};
    if (!listing.stat_entry(name, st)) continue;
    if (::unlink((root / name).c_str()) == 0) freed += static_cast<std::uint64_t>(st.st_size);
  }
  return freed;
}

// A budget of 0 means no limit. With groups of 40, 30 and 50 bytes from oldest to newest and a
// budget of 80, only the first goes: 120 - 40 = 80.
CacheReclaimStats enforce_cache_budget(const fs::path& root, std::uint64_t budget_bytes, const InUseSet& in_use) {
  CacheReclaimStats stats;
  std::vector<CacheGroup> groups = scan_cache_groups(root);
  for (const CacheGroup& g : groups) stats.total_bytes += g.total_bytes;
  if (budget_bytes == 0 || stats.total_bytes <= budget_bytes) return stats;
  std::sort(groups.begin(), groups.end(), [](const CacheGroup& a, const CacheGroup& b) {
    if (a.latest_modified != b.latest_modified) return a.latest_modified < b.latest_modified;
    // Equal times fall back to the key, so the order does not depend on how the folder was listed.
    return a.key < b.key;
  });
  std::uint64_t running = stats.total_bytes;
  for (const CacheGroup& g : groups) {
    if (running <= budget_bytes) break;
    // Spared groups still count in `running`, so the folder can end above the budget.
    if (g.has_part_file || in_use.contains(g.key)) continue;
    std::uint64_t freed = 0;
    for (const fs::path& file : g.files) {
      struct stat st {};
      // The size must be read before the unlink, while the name still exists.
      const std::uint64_t size = ::lstat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      if (::unlink(file.c_str()) == 0) freed += size;
    }
    if (freed == 0) continue;
    ++stats.freed_groups;
    stats.freed_bytes += freed;
    // A file may have grown since the scan, so the subtraction stops at 0 instead of wrapping.
    running = running > freed ? running - freed : 0;
  }
  return stats;
}

void touch_cache_files(const std::vector<fs::path>& paths) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The access time stays as it is; only the modification time, which the budget pass sorts by,
  // becomes now.
  const timespec times[2] = {{0, UTIME_OMIT}, now};
  for (const fs::path& path : paths) {
    // Without O_CREAT a file already reaped is not made anew, and O_NONBLOCK keeps a FIFO without
    // a reader from blocking the open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) continue;
    // utimensat on the open file: the name cannot be swapped for another in between.
    (void)::futimens(fd, times);
    ::close(fd);
  }
}

}  // namespace quarn::ingest
