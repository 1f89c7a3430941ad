#pragma once
// Recovery snapshots of unsaved work ("{key}.quarn.autosave" with its description
// "{key}.json" in the recovery folder) and the backups kept of every saved project
// file. None of these shows or logs anything: failures only leave older files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/json/value.hpp"

namespace quarn::ui {

inline constexpr std::string_view kSnapshotSuffix = ".quarn.autosave";
inline constexpr int kBackupsKept = 3;

struct SnapshotMeta {
  std::optional<std::string> project_path;
  std::uint64_t saved_at = 0;  // Unix seconds
  std::string app_version;
};
std::string snapshot_meta_json(const SnapshotMeta& meta);
[[nodiscard]] std::expected<SnapshotMeta, core::json::ReadError> read_snapshot_meta_json(std::string_view text);

struct RecoverableSnapshot {
  std::string key;
  std::filesystem::path snapshot_path;
  std::optional<std::filesystem::path> project_path;
  std::filesystem::file_time_type modified{};
};

// The key of a never-saved project's snapshots: "untitled-{pid}-{start seconds}",
// so that two instances never replace or delete each other's work. Fixed for the
// process at its first call.
const std::string& untitled_snapshot_key();
// `session_key` of the path, or the untitled snapshot key without one.
std::string snapshot_key(const std::optional<std::filesystem::path>& project_path);

// True when both files were written.
bool write_recovery_snapshot(const std::filesystem::path& recovery_dir, const std::string& key,
                             const std::optional<std::filesystem::path>& project_path, std::string_view text);
void remove_recovery_files(const std::filesystem::path& recovery_dir, const std::string& key);
// Newest first; a snapshot whose project file is as new as it or newer is deleted.
std::vector<RecoverableSnapshot> scan_recovery_dir(const std::filesystem::path& recovery_dir);

// The older location: "quarn-recovery" in the temp folder, read only when it is a
// real folder of ours that nobody else can write (mode 0700, not a link).
std::filesystem::path legacy_recovery_dir();
// Moves the older location's untitled snapshot into `recovery_dir`.
void migrate_legacy_autosave(const std::filesystem::path& recovery_dir);
void migrate_legacy_autosave_from(const std::filesystem::path& legacy_dir, const std::filesystem::path& recovery_dir);

// The file at `target` as it is on disk now, kept before it is replaced; none when
// it cannot be read (a first save).
std::optional<std::string> read_backup_source(const std::filesystem::path& target);
// After the new file was written: "1.quarn" becomes the old bytes, older backups
// move down to 2 and 3. Rotating only after a successful write keeps a failing
// retry from pushing the older backups out.
void rotate_backups(const std::filesystem::path& backups_dir, const std::string& key, const std::string& old_bytes);

}  // namespace quarn::ui
