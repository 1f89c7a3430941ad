// Which paths are media, folder walks, and the texts that name files.
#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/core.h>

#include "quarn/ingest/packaged_sounds.hpp"
#include "quarn/platform/ascii.hpp"
#include "quarn/platform/utf8.hpp"
#include "quarn/ui/app/media.hpp"

namespace quarn::ui {

namespace fs = std::filesystem;

namespace {

// Entries are lower case and carry no dot, because media_kind_for_path strips the dot and compares
// against lower case. The same two lists feed the file dialog's filters. The array size must be
// raised along with a new entry, or the code does not compile.
constexpr std::array<std::string_view, 21> kTimed = {"mp4", "mov", "mkv", "webm", "avi", "m4v",  "ts",
                                                     "flv", "wmv", "mpg", "mpeg", "wav", "flac", "mp3",
                                                     "m4a", "ogg", "aac", "opus", "wma", "aiff", "alac"};
// A gif is listed here, so it is handled as a single picture and not as timed media.
constexpr std::array<std::string_view, 9> kStill = {"png", "jpg", "jpeg", "webp", "svg", "bmp", "tif", "tiff", "gif"};

// Names that are not valid UTF-8 are never treated as hidden, even with a leading dot. The folder
// walk applies this test; a path handed in directly does not go through it.
bool hidden(const fs::path& entry) {
  const std::string name = entry.filename().string();
  return platform::is_valid_utf8(name) && name.starts_with('.');
}

// Invalid UTF-8 shown with the replacement character.
std::string displayed(const std::string& text) {
  if (platform::is_valid_utf8(text)) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = 0;
    // A valid sequence is copied whole, while a bad byte is replaced and skipped alone, so the
    // loop moves forward on every pass.
    if (platform::decode_utf8(text, i, cp, len)) {
      out.append(text, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The phrase needs two placeholders, the names and then the verb. It is parsed at run time, so a
// malformed one throws. Two paths a.mov and b.mov with "{} {} no longer at that location" give
// "a.mov, b.mov are no longer at that location".
std::string name_list_with_verb(const std::vector<fs::path>& paths, std::string_view phrase) {
  std::string names;
  for (const auto& p : paths) {
    if (!names.empty()) names += ", ";
    // A path that ends in a separator has no file name, so the whole path is shown.
    names += displayed(p.has_filename() ? p.filename().string() : p.string());
  }
  return fmt::format(fmt::runtime(phrase), names, paths.size() == 1 ? "is" : "are");
}

}  // namespace

// Judges by the last extension alone and never opens the file. The case of letters does not
// matter: "clip.old.MP4" is Timed.
std::optional<core::MediaKind> media_kind_for_path(const fs::path& path) {
  const std::string ext = path.extension().string();
  // "clip." has the extension ".", which is too short to name a format.
  if (ext.size() < 2 || !platform::is_valid_utf8(ext)) return std::nullopt;
  const std::string_view bare = std::string_view(ext).substr(1);
  const auto is = [&](std::string_view e) { return platform::equals_ascii_lower(bare, e); };
  if (std::ranges::any_of(kTimed, is)) return core::MediaKind::Timed;
  if (std::ranges::any_of(kStill, is)) return core::MediaKind::Still;
  return std::nullopt;
}

// Resolving needs an existing file. On any error the path comes back as it was given, so callers
// get a usable value but not always a canonical one.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// The starting folder has depth 0, and folders down to depth 10 are read. The visited set holds
// canonical paths, which ends loops made by links and keeps a folder reached by two routes from
// being listed twice.
void walk_import_folder(const fs::path& folder, std::uint32_t depth, std::set<fs::path>& visited,
                        std::vector<fs::path>& out) {
  if (depth > 10) return;
  if (!visited.insert(canonical_or_same(folder)).second) return;
  std::error_code ec;
  // With the error code, a folder that cannot be read adds nothing and does not throw.
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<fs::path> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes it predictable which of two routes to the same
  // folder is walked first.
  std::ranges::sort(entries);
  for (const auto& entry : entries) {
    if (hidden(entry)) continue;
    // Links are followed, so a linked file or folder counts as its target. An entry whose status
    // fails is skipped and the walk goes on.
    const auto status = fs::status(entry, ec);
    if (ec) continue;
    if (fs::is_regular_file(status) && media_kind_for_path(entry)) {
      out.push_back(entry);
    } else if (fs::is_directory(status)) {
      walk_import_folder(entry, depth + 1, visited, out);
    }
  }
}

// One visited set serves all the paths, so dropping a folder together with its own subfolder does
// not walk the subfolder twice.
std::vector<fs::path> expand_import_paths(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  std::set<fs::path> visited;
  for (const auto& path : paths) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec) continue;
    if (fs::is_regular_file(status) && media_kind_for_path(path)) {
      out.push_back(path);
    } else if (fs::is_directory(status)) {
      walk_import_folder(path, 0, visited, out);
    }
  }
  std::ranges::sort(out);
  // A file given directly and also found through its folder appears twice. unique removes only
  // neighbours, hence the sort before it.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<platform::FileFilter> media_file_dialog() {
  platform::FileFilter all{"All supported media", {}};
  platform::FileFilter timed{"Video and audio", {}};
  platform::FileFilter images{"Images", {}};
  for (auto e : kTimed) timed.extensions.emplace_back(e);
  for (auto e : kStill) images.extensions.emplace_back(e);
  all.extensions = timed.extensions;
  all.extensions.insert(all.extensions.end(), images.extensions.begin(), images.extensions.end());
  return {all, timed, images};
}

// Meant for paths that gave nothing to import. A path that exists is put down to its format
// without looking at the extension, and one whose status cannot be read counts as missing.
std::string drop_status_text(const std::vector<fs::path>& paths) {
  if (paths.empty()) return "That drop carried no files";
  std::vector<fs::path> missing, present;
  for (const auto& p : paths) {
    std::error_code ec;
    (void)fs::status(p, ec);
    (ec || !fs::exists(p, ec) ? missing : present).push_back(p);
  }
  std::vector<std::string> phrases;
  if (!missing.empty()) phrases.push_back(name_list_with_verb(missing, "{} {} no longer at that location"));
  if (!present.empty()) phrases.push_back(name_list_with_verb(present, "{} {} not a format quarn reads"));
  std::string joined;
  for (const auto& ph : phrases) joined += (joined.empty() ? "" : "; ") + ph;
  return fmt::format("Cannot import: {}", joined);
}

// Accepts both kinds of slash on every platform: "C:\clips\a.mov" gives "a.mov" on Linux too. A
// path ending in a slash gives an empty name.
std::string stored_file_name(std::string_view stored_path) {
  const auto cut = stored_path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? stored_path : stored_path.substr(cut + 1);
  // These name a folder, not a file, and relinking appends the result to a folder path.
  if (name == "." || name == "..") return {};
  return std::string(name);
}

// A built-in asset is named from the packaged sounds, or by its id if the lookup finds none. The
// fallback for files is the whole stored path, which may itself be invalid UTF-8, so the result
// has to be made displayable before it is drawn.
std::string media_display_name(const core::MediaItem& item) {
  if (item.origin.builtin_asset_id) {
    if (auto sound = ingest::packaged_sound_lookup(*item.origin.builtin_asset_id)) return std::string(sound->name);
    return fmt::format("{} (not in this build)", *item.origin.builtin_asset_id);
  }
  std::string name = stored_file_name(item.file_path);
  if (name.empty() || !platform::is_valid_utf8(name)) return item.file_path;
  return name;
}

}  // namespace quarn::ui
