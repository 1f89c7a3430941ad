#pragma once
// The project files last opened or saved, newest first, in "recents.json" in the
// state folder: at most 10, no two the same text. Read whenever needed, rewritten at
// every open and save; every failure is silent.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace quarn::core::settings {

inline constexpr std::size_t kMaxRecentProjects = 10;

// state/"recents.json", after moving the file of the older place (directly in the
// configuration root) there when only that one exists.
std::filesystem::path recents_file_path();

// The list, keeping only entries whose file or folder exists now; empty on any failure.
std::vector<std::filesystem::path> load_recent_projects();

// Makes `path` the newest entry and rewrites the file.
void add_recent_project(const std::filesystem::path& path);

// The same over an explicit configuration root (the functions above use `config_root`).
std::filesystem::path recents_file_path_in(const std::filesystem::path& config);
std::vector<std::filesystem::path> load_recent_projects_in(const std::filesystem::path& config);
void add_recent_project_in(const std::filesystem::path& config, const std::filesystem::path& path);

}  // namespace quarn::core::settings
