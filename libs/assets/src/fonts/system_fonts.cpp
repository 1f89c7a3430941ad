/*
 * Finds installed fonts by walking the font folders and reading the family and style names out of
 * each file with FreeType. Folders come from the environment; the walk feeds a map from family and
 * style to path, and that map becomes the final list. Files that cannot be opened or named are
 * skipped without an error. A scan opens one FreeType library and uses it for the whole walk.
 */
#include "quarn/assets/system_fonts.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include "quarn/platform/ascii.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::assets {
namespace fs = std::filesystem;
namespace {

// With a start at depth 0, folders up to four levels below it are read.
constexpr int kMaxDepth = 4;

// Platforms whose records are UTF-16BE: Unicode, and Windows' Symbol, BMP and full
// repertoire encodings. Mac Roman and the legacy code pages are not decoded.
bool utf16_record(const FT_SfntName& name) {
  if (name.platform_id == TT_PLATFORM_APPLE_UNICODE) return true;
  return name.platform_id == TT_PLATFORM_MICROSOFT &&
         (name.encoding_id == TT_MS_ID_SYMBOL_CS || name.encoding_id == TT_MS_ID_UNICODE_CS ||
          name.encoding_id == TT_MS_ID_UCS_4);
}

// Expects a code point that is not a surrogate; decode_utf16be has already ruled those out. U+00E9
// becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// None for an odd length or a lone surrogate.
std::optional<std::string> decode_utf16be(const FT_Byte* bytes, FT_UInt length) {
  if (length % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(length / 2);
  for (FT_UInt i = 0; i < length; i += 2) {
    char32_t unit = (char32_t(bytes[i]) << 8) | bytes[i + 1];
    // A low half may only come after a high one, which consumes it below.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= length) return std::nullopt;
      const char32_t low = (char32_t(bytes[i + 2]) << 8) | bytes[i + 3];
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, unit);
  }
  return out;
}

bool font_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  return platform::equals_ascii_lower(ext, ".ttf") || platform::equals_ascii_lower(ext, ".otf") ||
         platform::equals_ascii_lower(ext, ".ttc");
}

bool blank(std::string_view text) { return platform::trim_unicode_space(text).empty(); }

struct Library {
  FT_Library lib = nullptr;
  Library() {
    // Failure leaves lib null, which callers test before use.
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~Library() {
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
  // A copy would close the same library twice.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

std::optional<FontNames> names_of(FT_Library lib, const fs::path& file) {
  FT_Face face = nullptr;
  // Index 0 means that a .ttc collection is known by its first font alone.
  if (FT_New_Face(lib, file.c_str(), 0, &face) != 0) return std::nullopt;
  std::optional<std::string> found[4];  // ids 1, 2, 16, 17
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    int slot = -1;
    switch (name.name_id) {
      case TT_NAME_ID_FONT_FAMILY: slot = 0; break;
      case TT_NAME_ID_FONT_SUBFAMILY: slot = 1; break;
      case TT_NAME_ID_TYPOGRAPHIC_FAMILY: slot = 2; break;
      case TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY: slot = 3; break;
      default: continue;
    }
    // The first record that decodes fills the slot; one that fails to decode leaves it empty for a
    // later record.
    if (found[slot] || !utf16_record(name)) continue;
    found[slot] = decode_utf16be(name.string, name.string_len);
  }
  FT_Done_Face(face);
  // Ids 16 and 17 are preferred because ids 1 and 2 often split a large family, with the weight in
  // the family name: Inter SemiBold, Regular instead of Inter, SemiBold.
  std::optional<std::string>& family = found[2] ? found[2] : found[0];
  if (!family || blank(*family)) return std::nullopt;
  std::string style = found[3] ? *found[3] : found[1] ? *found[1] : std::string("Regular");
  return FontNames{std::move(*family), std::move(style)};
}

void scan(FT_Library lib, const fs::path& folder, FontFileMap& map, int depth) {
  if (depth > kMaxDepth) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code kind_ec;
    const bool link = entry.is_symlink(kind_ec);
    if (kind_ec) continue;
    // A linked folder could lead back to a parent, so only real ones are entered.
    if (!link && entry.is_directory(kind_ec)) {
      scan(lib, entry.path(), map, depth + 1);
      continue;
    }
    if (!font_extension(entry.path()) || !platform::is_valid_utf8(entry.path().native())) continue;
    // A link is read when it leads to a file; a link to a folder is never walked.
    if (!fs::is_regular_file(entry.path(), kind_ec)) continue;
    auto names = names_of(lib, entry.path());
    if (!names) continue;
    // The first file found for a family and style is kept, so an earlier folder wins over a later
    // one.
    map.try_emplace({std::move(names->family), std::move(names->style)}, entry.path());
  }
}

std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(fallback);
}

}  // namespace

std::optional<FontNames> read_font_names(const fs::path& file) {
  Library library;
  if (library.lib == nullptr) return std::nullopt;
  return names_of(library.lib, file);
}

// A depth above 0 shortens the walk; above kMaxDepth nothing is read.
void scan_font_dir(const fs::path& folder, FontFileMap& map, int depth) {
  Library library;
  if (library.lib == nullptr) return;
  scan(library.lib, folder, map, depth);
}

std::vector<fs::path> system_font_folders() {
  std::vector<fs::path> out;
  const std::string dirs = env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  std::size_t from = 0;
  while (from <= dirs.size()) {
    // The end of the text acts as a last colon, and empty parts are skipped: /a::/b gives /a/fonts
    // and /b/fonts.
    const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
    if (colon > from) out.push_back(fs::path(dirs.substr(from, colon - from)) / "fonts");
    from = colon + 1;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return out;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // The user's folders follow the system ones, so in system_font_faces a system file wins over a
  // user's file with the same family and style.
  out.push_back((data_home != nullptr && *data_home != '\0' ? fs::path(data_home) : fs::path(home) / ".local/share") /
                "fonts");
  out.push_back(fs::path(home) / ".fonts");
  return out;
}

std::vector<InstalledFont> system_font_faces() {
  Library library;
  if (library.lib == nullptr) return {};
  FontFileMap map;
  for (const fs::path& folder : system_font_folders()) scan(library.lib, folder, map, 0);
  std::vector<InstalledFont> out;
  out.reserve(map.size());
  for (auto& [key, path] : map) out.push_back({key.first, key.second, path});
  return out;
}

}  // namespace quarn::assets
