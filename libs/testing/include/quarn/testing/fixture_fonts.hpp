#pragma once
// Font files for the font-scan tests, made by scripts/make-fixture-fonts.py with
// fontTools from DejaVu Sans, each carrying exactly the name records asked for.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quarn/testing/media.hpp"

namespace quarn::test {

struct FixtureFont {
  std::filesystem::path path;                      // a .ttc name makes a two-face collection
  std::vector<std::pair<int, std::string>> names;  // name id, text
};

// All of them in one run of the script; the error holds what the script printed.
[[nodiscard]] std::expected<void, MediaError> make_fixture_fonts(const std::vector<FixtureFont>& fonts);

}  // namespace quarn::test

namespace quarn::test {

// A tree of font folders under `root`, to be used as XDG_DATA_DIRS=root/system and
// HOME=root/home (XDG_DATA_HOME unset):
//   system/fonts/Alpha.ttf            "Alpha" "Regular"
//   system/fonts/lower.ttf            "alpha" "Regular"     (sorts after "Alpha")
//   system/fonts/Alpha Bold.ttf       "Alpha" "Bold"
//   system/fonts/TYPO.TTF             16 "Typo", 17 "Caps", 1 "Legacy", 2 "Bold"
//   system/fonts/NoStyle.Otf          "Nostyle" only        (style "Regular")
//   system/fonts/Shout.ttf            "Shout" "REGULAR"
//   system/fonts/Pair.ttc             "Pair" "Italic", second face "Second Face"
//   system/fonts/Nameless.ttf         style only            (left out)
//   system/fonts/Blank.ttf            family "  "           (left out)
//   system/fonts/Skipped.woff         "Woff"                (left out)
//   system/fonts/a/b/c/d/Four.ttf     "Four Deep"           (four levels down: listed)
//   system/fonts/a/b/c/d/e/Five.ttf   "Five Deep"           (five levels down: left out)
//   system/fonts/linked -> outside/   holding "Via Folder"  (left out)
//   system/fonts/Link.ttf -> outside/Target.ttf "Via Link"  (listed)
//   home/.local/share/fonts/User.ttf  "User Face" "Regular"
//   home/.local/share/fonts/Alpha.ttf "Alpha" "Regular"     (the system's copy wins)
//   home/.fonts/Dot.ttf               "Dot Face" "Regular Italic"
struct FontFixtureTree {
  std::filesystem::path system_data;  // for XDG_DATA_DIRS
  std::filesystem::path home;         // for HOME
};
[[nodiscard]] std::expected<FontFixtureTree, MediaError> make_font_fixture_tree(const std::filesystem::path& root);

}  // namespace quarn::test
