/*
 * Keeps work recoverable through snapshots and numbered backups. A snapshot is two files sharing a
 * key: the project text, and a small JSON record with the project path, save time and program
 * version. The scan pairs them up again, drops the snapshots that the project file has caught up
 * with, and lists the rest newest first. Snapshots from the older temporary folder are brought in
 * under the key "untitled". Backups sit in one folder per key, with number 1 the newest.
 */
#include "quarn/ui/app/recovery.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "project/assign_field.hpp"
#include "quarn/core/json/defaulted_record.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/settings/file_names.hpp"
#include "quarn/platform/atomic_file.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/platform/thread_name.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::ui {
namespace fs = std::filesystem;
namespace json = core::json;

namespace {

// The order matters: read_snapshot_meta_json picks the field by its position in this array.
constexpr std::array<std::string_view, 3> kMetaKeys = {"project_path", "saved_at", "app_version"};
constexpr std::array<json::ReadKeys, 1> kMetaLevels = {json::ReadKeys(kMetaKeys)};
// Project files are read whole when they are opened; a snapshot is one of them.
constexpr std::size_t kMaxProjectBytes = 512u << 20;

std::uint64_t unix_seconds() { return platform::unix_time_ms() / 1000; }

}  // namespace

// A project without a path is written with an explicit null, which the reader takes back as no
// path.
std::string snapshot_meta_json(const SnapshotMeta& meta) {
  json::Writer w;
  w.begin_object();
  w.key("project_path");
  if (meta.project_path)
    w.string(*meta.project_path);
  else
    w.null();
  w.key("saved_at");
  w.u64(meta.saved_at);
  w.key("app_version");
  w.string(meta.app_version);
  w.end_object();
  return std::move(w).take();
}

std::expected<SnapshotMeta, json::ReadError> read_snapshot_meta_json(std::string_view text) {
  auto value = json::parse_in_file_order(text, kMetaLevels);
  if (!value) return std::unexpected(std::move(value.error()));
  return json::read_defaulted<SnapshotMeta>(
      *value, "SnapshotMeta", kMetaKeys, [](SnapshotMeta& r, std::size_t i, const json::Value& x) -> json::FieldStatus {
        if (i == 0) return assign_field(r.project_path, json::read_optional_string(x));
        if (i == 1) return assign_field(r.saved_at, json::read_u64(x));
        return assign_field(r.app_version, json::read_string(x));
      });
}

// The key is made at the first call and stays the same for the rest of the run. The process id and
// the start time keep the snapshots of separate runs apart.
const std::string& untitled_snapshot_key() {
  static const std::string key = fmt::format("untitled-{}-{}", ::getpid(), unix_seconds());
  return key;
}

std::string snapshot_key(const std::optional<fs::path>& project_path) {
  return project_path ? core::settings::session_key(project_path) : untitled_snapshot_key();
}

// The snapshot goes first, so a failure at the record still leaves the work on disk, and the scan
// accepts a snapshot without a record. False can therefore mean that just the record was not
// written.
bool write_recovery_snapshot(const fs::path& recovery_dir, const std::string& key,
                             const std::optional<fs::path>& project_path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(recovery_dir, ec);
  if (!platform::write_file_atomically(recovery_dir / (key + std::string(kSnapshotSuffix)), text)) return false;
  SnapshotMeta meta{.saved_at = unix_seconds(), .app_version = "0.0.3"};
  if (project_path) {
    // The path goes into JSON text, which cannot hold arbitrary bytes.
    if (!platform::is_valid_utf8(project_path->native())) return false;
    meta.project_path = project_path->native();
  }
  return platform::write_file_atomically(recovery_dir / (key + ".json"), snapshot_meta_json(meta)).has_value();
}

// Errors are ignored, so a file that is already gone does no harm.
void remove_recovery_files(const fs::path& recovery_dir, const std::string& key) {
  std::error_code ec;
  fs::remove(recovery_dir / (key + std::string(kSnapshotSuffix)), ec);
  fs::remove(recovery_dir / (key + ".json"), ec);
}

// This also deletes: snapshots found to be out of date are removed while scanning. A folder that
// cannot be opened gives an empty list.
std::vector<RecoverableSnapshot> scan_recovery_dir(const fs::path& recovery_dir) {
  std::vector<RecoverableSnapshot> out;
  std::error_code ec;
  fs::directory_iterator it(recovery_dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!platform::is_valid_utf8(name) || name.size() < kSnapshotSuffix.size() || !name.ends_with(kSnapshotSuffix))
      continue;
    std::error_code entry_ec;
    const auto modified = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    RecoverableSnapshot snap{name.substr(0, name.size() - kSnapshotSuffix.size()), it->path(), std::nullopt, modified};
    // When the record cannot be read or names no project, the snapshot is still listed, without a
    // path.
    if (auto text = platform::read_whole_file(recovery_dir / (snap.key + ".json"))) {
      if (auto meta = read_snapshot_meta_json(*text); meta && meta->project_path)
        snap.project_path = fs::path(*meta->project_path);
    }
    if (snap.project_path) {
      std::error_code st;
      const auto project_time = fs::last_write_time(*snap.project_path, st);
      // A project file as new as the snapshot, or newer, already holds the work; equal times count
      // as saved. If the project's time cannot be read, for example because it was deleted, the
      // snapshot is kept.
      if (!st && project_time >= modified) {
        remove_recovery_files(recovery_dir, snap.key);
        continue;
      }
    }
    out.push_back(std::move(snap));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.modified > b.modified; });
  return out;
}

fs::path legacy_recovery_dir() {
  std::error_code ec;
  return fs::temp_directory_path(ec) / "quarn-recovery";
}

void migrate_legacy_autosave_from(const fs::path& legacy_dir, const fs::path& recovery_dir) {
  // Another user could have made the shared name first and planted a snapshot.
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the directory test. The folder must
  // belong to this user and grant nothing to others: mode 0700 passes, 0755 does not.
  if (::lstat(legacy_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return;
  const fs::path old_file = legacy_dir / "untitled.quarn.autosave";
  auto text = platform::read_whole_file(old_file, kMaxProjectBytes);
  if (!text) return;
  std::error_code ec;
  // An earlier migrated snapshot is not overwritten, and an unclear answer also stops here.
  if (fs::exists(recovery_dir / "untitled.quarn.autosave", ec) || ec) return;
  if (!write_recovery_snapshot(recovery_dir, "untitled", std::nullopt, *text)) return;
  // The old file goes only after the new copy is written. The folder itself is removed only if it
  // is now empty.
  fs::remove(old_file, ec);
  fs::remove(legacy_dir, ec);
}

void migrate_legacy_autosave(const fs::path& recovery_dir) {
  (void)untitled_snapshot_key();  // fixes the start seconds at start-up
  migrate_legacy_autosave_from(legacy_recovery_dir(), recovery_dir);
}

std::optional<std::string> read_backup_source(const fs::path& target) {
  auto bytes = platform::read_whole_file(target, kMaxProjectBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

void rotate_backups(const fs::path& backups_dir, const std::string& key, const std::string& old_bytes) {
  const fs::path folder = backups_dir / key;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;
  // Goes from the highest number down so that each target has already been moved on. With three
  // kept, 2 becomes 3 and replaces the oldest, then 1 becomes 2, which frees 1 for the new bytes.
  // Counting upward would overwrite 2 before it was moved.
  for (int n = kBackupsKept - 1; n >= 1; --n) {
    const fs::path from = folder / fmt::format("{}.quarn", n);
    if (fs::exists(from, ec)) fs::rename(from, folder / fmt::format("{}.quarn", n + 1), ec);
  }
  (void)platform::write_file_atomically(folder / "1.quarn", old_bytes);
}

}  // namespace quarn::ui
