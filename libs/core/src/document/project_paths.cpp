// Media paths relative to the project folder, for the copy of a project that is
// saved; a relative path is resolved again when the media is opened.

#include <vector>

#include "quarn/core/document/media.hpp"
#include "quarn/core/document/project_load.hpp"

namespace quarn::core {

namespace fs = std::filesystem;

namespace {

// Root name, root directory, "." , ".." or a plain name; the empty element a
// trailing separator leaves is dropped.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const fs::path& part : p) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

bool is_plain_name(const fs::path& part, const fs::path& whole) {
  return part != "." && part != ".." && part != whole.root_name() && part != whole.root_directory();
}

}  // namespace

fs::path normalize_lexically(const fs::path& path) {
  std::vector<fs::path> kept;
  for (const fs::path& part : components(path)) {
    if (part == ".") continue;
    if (part == ".." && !kept.empty() && is_plain_name(kept.back(), path)) {
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  fs::path out;
  for (const fs::path& part : kept) out /= part;
  return out;
}

std::optional<fs::path> relative_path(const fs::path& base, const fs::path& target) {
  if (!base.is_absolute() || !target.is_absolute()) return std::nullopt;
  const fs::path b = normalize_lexically(base);
  const fs::path t = normalize_lexically(target);
  const std::vector<fs::path> bc = components(b);
  const std::vector<fs::path> tc = components(t);
  std::size_t common = 0;
  bool shares_name = false;
  while (common < bc.size() && common < tc.size() && bc[common].native() == tc[common].native()) {
    if (is_plain_name(bc[common], b)) shares_name = true;
    ++common;
  }
  // Paths that meet only at the root are not related.
  if (!shares_name) return std::nullopt;
  fs::path out;
  for (std::size_t i = common; i < bc.size(); ++i) out /= "..";
  for (std::size_t i = common; i < tc.size(); ++i) out /= tc[i];
  if (out.empty()) return std::nullopt;
  return out;
}

void MediaBin::relativize_paths(const fs::path& project_dir) {
  for (auto& [id, item] : items) {
    if (!item.origin.is_file()) continue;
    const fs::path file(item.file_path);
    if (!file.is_absolute()) continue;
    item.absolute_path = item.file_path;
    if (auto r = relative_path(project_dir, file)) item.file_path = r->string();
  }
}

std::string project_file_text(const Project& project, const fs::path& target) {
  Project copy = project;
  const fs::path folder = target.parent_path();
  if (!folder.empty()) copy.media_bin.relativize_paths(folder);
  return copy.to_json();
}

}  // namespace quarn::core
