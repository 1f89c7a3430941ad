#pragma once
// Autosave snapshots of unsaved work found at start-up.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarn::ui {

struct RecoverableSnapshot {
  std::string key;
  std::filesystem::path snapshot_path;
  std::optional<std::filesystem::path> project_path;
  std::uint64_t saved_at = 0;  // Unix seconds
};

// Moves snapshots of the older temp-folder location into `recovery_dir`.
void migrate_legacy_autosave(const std::filesystem::path& recovery_dir);
// The snapshots that can be offered; none yet.
std::vector<RecoverableSnapshot> scan_recovery_dir(const std::filesystem::path& recovery_dir);

}  // namespace quarn::ui
