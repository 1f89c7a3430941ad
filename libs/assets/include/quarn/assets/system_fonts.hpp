#pragma once
// The fonts installed on the system, for the font pickers: the font folders of the
// XDG data directories (the system's first, then the user's), walked once per run,
// each font file named by the family and style of its name table. Only names are
// read: FreeType streams the table from the file without loading the whole file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::assets {

struct InstalledFont {
  std::string family;
  std::string style;
  std::filesystem::path path;
  friend bool operator==(const InstalledFont&, const InstalledFont&) = default;
};

// (family, style) to the first file found with those names; std::string's ordering
// is byte order (shorter first on a common prefix).
using FontFileMap = std::map<std::pair<std::string, std::string>, std::filesystem::path>;

// The walk reads the folder and at most four levels of folders below it (depth 0 is
// the folder itself). Symbolic links to files are read; links to folders are not
// followed. Only .ttf, .otf and .ttc names (any letter case) are read, and of a
// collection only its first face. Unreadable entries, files that do not parse and
// faces without a family are skipped silently.
void scan_font_dir(const std::filesystem::path& folder, FontFileMap& map, int depth);

// The family and style of face 0: name ids 16 and 17 before 1 and 2, each the first
// record in table order that decodes as UTF-16BE text; "Regular" without a style.
// None when the file does not parse or the family is missing or blank.
struct FontNames {
  std::string family;
  std::string style;
};
[[nodiscard]] std::optional<FontNames> read_font_names(const std::filesystem::path& file);

// The folders in walking order: each XDG_DATA_DIRS entry (unset or empty:
// "/usr/local/share:/usr/share") joined with "fonts"; then, when HOME is set,
// XDG_DATA_HOME (else ~/.local/share) joined with "fonts", and ~/.fonts.
[[nodiscard]] std::vector<std::filesystem::path> system_font_folders();

// Every folder walked into one map; its entries in byte order of family, then style.
[[nodiscard]] std::vector<InstalledFont> system_font_faces();

}  // namespace quarn::assets
