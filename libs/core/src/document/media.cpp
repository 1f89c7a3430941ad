/*
 * Lists the places a media item may be opened from, in order of preference, and looks up or files
 * items in the bin's map.
 */
#include "quarn/core/document/media.hpp"

namespace quarn::core {

namespace fs = std::filesystem;

namespace {

bool same_components(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    if (*ia != *ib) return false;
  }
  return ia == a.end() && ib == b.end();
}

}  // namespace

std::vector<fs::path> MediaItem::resolve_path(const std::optional<fs::path>& project_dir) const {
  std::vector<fs::path> out;
  if (!origin.is_file()) return out;
  // The file system ends a name at a NUL: "/a\0/b" would open "/a". Such a text is
  // no candidate at all.
  const auto names_a_file = [](const std::string& text) { return text.find('\0') == std::string::npos; };
  const fs::path file(file_path);
  if (names_a_file(file_path) && file.is_absolute()) {
    out.push_back(file);
  } else if (names_a_file(file_path) && project_dir) {
    // With project folder `/p/x`, `../m/a.mp4` becomes `/p/m/a.mp4`. Without a folder a relative
    // path gives no candidate.
    out.push_back(normalize_lexically(*project_dir / file));
  }
  if (absolute_path && names_a_file(*absolute_path)) {
    const fs::path abs(*absolute_path);
    // Compared by components, so `/a//b` does not repeat `/a/b`.
    if (out.empty() || !same_components(out.front(), abs)) out.push_back(abs);
  }
  return out;
}

const MediaItem* MediaBin::get(const std::string& id) const {
  const auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

void MediaBin::insert(MediaItem item) {
  // Copied before `item` is moved from. An item already filed under this id is replaced.
  std::string key = item.id;
  items.insert_or_assign(std::move(key), std::move(item));
}

}  // namespace quarn::core
