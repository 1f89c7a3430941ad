/*
 * Writes a list of wanted fonts to a text file and has a Python script build them all in one run.
 * The folder tree for the font scan is a fixed table passed through that same step, with symbolic
 * links added once the files exist. Failures come back as a MediaError, and files already made
 * stay where they are.
 */
#include "quarn/testing/fixture_fonts.hpp"

#include <fstream>

#include <unistd.h>

#include "quarn/testing/scratch_dir.hpp"

namespace quarn::test {

namespace {
constexpr const char* kBaseFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Debian's interpreter: python3-fonttools is installed for it, not for others on PATH.
constexpr const char* kPython = "/usr/bin/python3";
}  // namespace

std::expected<void, MediaError> make_fixture_fonts(const std::vector<FixtureFont>& fonts) {
  static int serial = 0;
  // The process id and the counter give each call its own list file, so a later call does not
  // overwrite an earlier one.
  const std::filesystem::path spec =
      program_scratch_dir() / ("fixture-fonts-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".txt");
  {
    // The inner scope closes the file, and so writes out its buffer, before the script opens it.
    std::ofstream out(spec);
    for (const FixtureFont& f : fonts) {
      out << f.path.string();
      // One line per font: the path, then a tab and id=text for each name, such as 1=Alpha and
      // 2=Regular. A tab or line break inside a path or name would break the format.
      for (const auto& [id, text] : f.names) out << '\t' << id << '=' << text;
      out << '\n';
    }
    if (!out) return std::unexpected(MediaError{"could not write " + spec.string()});
  }
  platform::Command cmd;
  cmd.program = kPython;
  cmd.arguments({QUARN_FIXTURE_FONT_SCRIPT, kBaseFont, spec.string()});
  cmd.stderr_mode = platform::Stdio::Inherit;
  auto status = platform::run(cmd);
  if (!status) return std::unexpected(MediaError{status.error().message()});
  if (!status->success()) return std::unexpected(MediaError{"make-fixture-fonts.py failed"});
  return {};
}

}  // namespace quarn::test

namespace quarn::test {

std::expected<FontFixtureTree, MediaError> make_font_fixture_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path sys = root / "system" / "fonts";
  const fs::path home = root / "home";
  const fs::path outside = root / "outside";
  const fs::path user = home / ".local" / "share" / "fonts";
  const std::vector<FixtureFont> fonts = {
      {sys / "Alpha.ttf", {{1, "Alpha"}, {2, "Regular"}}},
      {sys / "lower.ttf", {{1, "alpha"}, {2, "Regular"}}},
      {sys / "Alpha Bold.ttf", {{1, "Alpha"}, {2, "Bold"}}},
      {sys / "TYPO.TTF", {{1, "Legacy"}, {2, "Bold"}, {16, "Typo"}, {17, "Caps"}}},
      {sys / "NoStyle.Otf", {{1, "Nostyle"}}},
      {sys / "Shout.ttf", {{1, "Shout"}, {2, "REGULAR"}}},
      {sys / "Pair.ttc", {{1, "Pair"}, {2, "Italic"}}},
      {sys / "Nameless.ttf", {{2, "Bold"}}},
      {sys / "Blank.ttf", {{1, "  "}, {2, "Regular"}}},
      {sys / "Skipped.woff", {{1, "Woff"}, {2, "Regular"}}},
      {sys / "a/b/c/d/Four.ttf", {{1, "Four Deep"}, {2, "Regular"}}},
      {sys / "a/b/c/d/e/Five.ttf", {{1, "Five Deep"}, {2, "Regular"}}},
      {outside / "folder/Folder.ttf", {{1, "Via Folder"}, {2, "Regular"}}},
      {outside / "Target.ttf", {{1, "Via Link"}, {2, "Regular"}}},
      {user / "User.ttf", {{1, "User Face"}, {2, "Regular"}}},
      {user / "Alpha.ttf", {{1, "Alpha"}, {2, "Regular"}}},
      {home / ".fonts/Dot.ttf", {{1, "Dot Face"}, {2, "Regular Italic"}}},
  };
  // The fonts come first because the links are placed inside `sys`, which nothing in this function
  // creates.
  if (auto made = make_fixture_fonts(fonts); !made) return std::unexpected(made.error());
  std::error_code ec;
  fs::create_directory_symlink(outside / "folder", sys / "linked", ec);
  // Runs only after the first link succeeded, since a successful second call would clear the error
  // in `ec`.
  if (!ec) fs::create_symlink(outside / "Target.ttf", sys / "Link.ttf", ec);
  if (ec) return std::unexpected(MediaError{"could not link the fixture fonts: " + ec.message()});
  // The parent of `fonts` is returned, because a scan adds that folder name to each XDG_DATA_DIRS
  // entry itself.
  return FontFixtureTree{root / "system", home};
}

}  // namespace quarn::test
