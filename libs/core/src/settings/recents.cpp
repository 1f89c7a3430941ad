/*
 * Keeps the list of recently opened projects as a JSON array of paths, newest first. Adding one
 * loads the list, moves or inserts the path at the front, cuts the tail and saves the whole file
 * again. Nothing is cached or locked here, so each call works from what is on disk.
 */
#include "quarn/core/settings/recents.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "quarn/core/json/writer.hpp"
#include "quarn/core/settings/files.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/reading.hpp"
#include "quarn/platform/read_file.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::core::settings {
namespace fs = std::filesystem;

namespace {

// Wraps the list in the to_json shape that save_json_pretty is given. It only points at the
// entries, so they must outlive it; writing them cannot fail, and the error type is just a
// placeholder.
struct RecentList {
  const std::vector<std::string>* entries;

  [[nodiscard]] std::expected<std::string, int> to_json() const {
    json::Writer w;
    w.begin_array();
    for (const auto& e : *entries) w.string(e);
    w.end_array();
    return std::move(w).take();
  }
};

// stat follows links, so a dangling link counts as missing.
bool has_metadata(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

// Returns the place under state, first moving over a list found at the older place directly under
// config. Once the new file exists the old one is not looked at again.
fs::path recents_file_path_in(const fs::path& config) {
  const fs::path path = config / "state" / "recents.json";
  if (has_metadata(path)) return path;
  const fs::path old = config / "recents.json";
  if (!has_metadata(old)) return path;
  std::error_code ec;
  if (auto bytes = platform::read_whole_file(old)) {
    // The old file goes only after the new one is written, so a failed write does not lose the
    // list. A failed removal is ignored.
    if (platform::write_file_atomically(path, std::string_view(*bytes))) fs::remove(old, ec);
  }
  return path;
}

// A missing, unreadable or malformed file gives an empty list instead of an error. Projects that
// no longer exist are left out of the result.
std::vector<fs::path> load_recent_projects_in(const fs::path& config) {
  auto text = platform::read_whole_file(recents_file_path_in(config));
  if (!text || !platform::is_valid_utf8(*text)) return {};
  auto entries = read_recents_json(*text);
  if (!entries) return {};
  std::vector<fs::path> out;
  for (auto& e : *entries) {
    if (e.find('\0') != std::string::npos) continue;  // would name another file
    fs::path p(std::move(e));
    if (has_metadata(p)) out.push_back(std::move(p));
  }
  return out;
}

void add_recent_project_in(const fs::path& config, const fs::path& path) {
  std::vector<std::string> entries;
  // The loaded list already lacks vanished projects, so saving it drops them from the file for
  // good.
  for (const auto& p : load_recent_projects_in(config)) entries.push_back(platform::to_display_text(p.native()));
  const std::string newest = platform::to_display_text(path.native());
  // Removing the path before inserting it makes reopening a project move it to the front: A, B, C
  // with C reopened becomes C, A, B.
  std::erase(entries, newest);
  entries.insert(entries.begin(), newest);
  // The newest is at the front, so cutting the end drops the oldest.
  if (entries.size() > kMaxRecentProjects) entries.resize(kMaxRecentProjects);
  save_json_pretty(recents_file_path_in(config), RecentList{&entries});
}

fs::path recents_file_path() { return recents_file_path_in(config_root()); }
std::vector<fs::path> load_recent_projects() { return load_recent_projects_in(config_root()); }
void add_recent_project(const fs::path& path) { add_recent_project_in(config_root(), path); }

}  // namespace quarn::core::settings
