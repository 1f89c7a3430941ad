#pragma once
// Keeping the flat cache folder within its budget. Every cache file of a source
// begins with the source's 16-hex fingerprint and "-", so one source's files form a
// group; whole groups go, least recently modified first, never a group being built
// (a ".part-" file) or one of a source in use. Decisions rest only on the names,
// sizes and modification times of one listing of the folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarn::ingest {

// The fingerprints of the sources the application has open.
using InUseSet = std::unordered_set<std::string>;

struct CacheGroup {
  std::string key;  // the 16 characters, compared exactly (case included)
  std::vector<std::filesystem::path> files;
  std::uint64_t total_bytes = 0;     // sizes as listed
  std::int64_t latest_modified = 0;  // ns since the Unix epoch; earlier files count as 0
  bool has_part_file = false;
};

// One reaper run. Legacy bytes are counted in the first two fields as well.
struct CacheReclaimStats {
  std::uint64_t total_bytes = 0;
  std::uint64_t freed_bytes = 0;
  std::uint64_t freed_groups = 0;
  std::uint64_t legacy_bytes = 0;
  friend bool operator==(const CacheReclaimStats&, const CacheReclaimStats&) = default;
};
using CacheReapReport = CacheReclaimStats;

// The group key of a cache file name: its first 16 characters when they are
// hexadecimal digits and the 17th is "-"; empty otherwise.
std::string_view cache_group_key(std::string_view name) noexcept;

// Regular files (symbolic links and folders are not) of the folder itself whose
// names are valid UTF-8 and carry a group key. An unreadable folder: no groups.
std::vector<CacheGroup> scan_cache_groups(const std::filesystem::path& root);

// Whether a name is of the cache's earlier naming scheme ("clip-0a1b2c-1700000000-12.pcm").
bool is_legacy_cache_name(std::string_view name) noexcept;
// Removes legacy files from the folder; the bytes removed (sizes as listed).
std::uint64_t sweep_legacy_cache_files(const std::filesystem::path& root);

// The budget pass; `budget_bytes` 0 means no limit. `legacy_bytes` is 0.
CacheReclaimStats enforce_cache_budget(const std::filesystem::path& root, std::uint64_t budget_bytes,
                                       const InUseSet& in_use);

// Sets the modification time of each existing file to one "now", leaving its access
// time; files that cannot be opened for writing or changed are passed over.
void touch_cache_files(const std::vector<std::filesystem::path>& paths);

}  // namespace quarn::ingest
