// The installed-font walk over a fixture tree of real font files: which files are
// read, how their name tables name them, which copy wins and the order, and the
// folders the environment gives.
#include <gtest/gtest.h>

#include <quarn/assets/system_fonts.hpp>
#include <quarn/testing/fixture_fonts.hpp>
#include <quarn/testing/scoped_env.hpp>
#include <quarn/testing/scratch_dir.hpp>

namespace quarn::assets {
namespace {

namespace fs = std::filesystem;

class SystemFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir("system-fonts");
    auto made = test::make_font_fixture_tree(dir_->path());
    ASSERT_TRUE(made) << made.error().message();
    tree_ = new test::FontFixtureTree(*made);
  }
  static void TearDownTestSuite() {
    delete tree_;
    delete dir_;
  }
  static inline test::ScratchDir* dir_ = nullptr;
  static inline test::FontFixtureTree* tree_ = nullptr;
};

TEST_F(SystemFonts, WalkListsTheReadableFacesInByteOrder) {
  test::ScopedEnv env;
  env.set("XDG_DATA_DIRS", tree_->system_data.string()).set("HOME", tree_->home.string()).unset("XDG_DATA_HOME");
  const auto faces = system_font_faces();
  std::vector<std::pair<std::string, std::string>> names;
  for (const InstalledFont& f : faces) names.emplace_back(f.family, f.style);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Alpha", "Bold"},        {"Alpha", "Regular"},    {"Dot Face", "Regular Italic"}, {"Four Deep", "Regular"},
      {"Nostyle", "Regular"},   {"Pair", "Italic"},      {"Shout", "REGULAR"},           {"Typo", "Caps"},
      {"User Face", "Regular"}, {"Via Link", "Regular"}, {"alpha", "Regular"},
  };
  EXPECT_EQ(names, expected);
  // The system folder is walked before the user's: its copy of Alpha wins.
  for (const InstalledFont& f : faces) {
    if (f.family == "Alpha" && f.style == "Regular") {
      EXPECT_EQ(f.path, tree_->system_data / "fonts" / "Alpha.ttf");
    }
    if (f.family == "Via Link") {
      EXPECT_EQ(f.path, tree_->system_data / "fonts" / "Link.ttf");
    }
  }
}

TEST_F(SystemFonts, DepthCountsFromTheFolderGiven) {
  FontFileMap map;
  scan_font_dir(tree_->system_data / "fonts" / "a", map, 1);
  EXPECT_TRUE(map.contains({"Four Deep", "Regular"}));
  EXPECT_FALSE(map.contains({"Five Deep", "Regular"}));
  // Entered one level deeper, the same file lies past the limit.
  FontFileMap deeper;
  scan_font_dir(tree_->system_data / "fonts" / "a", deeper, 2);
  EXPECT_TRUE(deeper.empty());
  // A missing folder adds nothing and reports nothing.
  scan_font_dir(tree_->system_data / "missing", deeper, 0);
  EXPECT_TRUE(deeper.empty());
}

TEST_F(SystemFonts, NameTableRules) {
  const fs::path sys = tree_->system_data / "fonts";
  struct Case {
    const char* file;
    std::optional<std::pair<std::string, std::string>> names;
  };
  const Case cases[] = {
      {"TYPO.TTF", {{"Typo", "Caps"}}},           // 16/17 before 1/2
      {"NoStyle.Otf", {{"Nostyle", "Regular"}}},  // no style: Regular
      {"Pair.ttc", {{"Pair", "Italic"}}},         // face 0 of a collection
      {"Nameless.ttf", std::nullopt},             // no family
      {"Blank.ttf", std::nullopt},                // a blank family
      {"missing.ttf", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto got = read_font_names(sys / c.file);
    ASSERT_EQ(got.has_value(), c.names.has_value());
    if (got) {
      EXPECT_EQ(std::make_pair(got->family, got->style), *c.names);
    }
  }
}

TEST(SystemFontFolders, FromTheEnvironment) {
  struct Case {
    const char* data_dirs;
    const char* home;
    const char* data_home;
    std::vector<fs::path> expected;
  };
  const Case cases[] = {
      {nullptr, "/h", nullptr, {"/usr/local/share/fonts", "/usr/share/fonts", "/h/.local/share/fonts", "/h/.fonts"}},
      {"", nullptr, nullptr, {"/usr/local/share/fonts", "/usr/share/fonts"}},
      {"/a::/b", "/h", "/d", {"/a/fonts", "/b/fonts", "/d/fonts", "/h/.fonts"}},
      // Without HOME there are no user folders at all.
      {"/a", nullptr, "/d", {"/a/fonts"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_dirs == nullptr ? "(unset)" : c.data_dirs);
    test::ScopedEnv env;
    env.set("XDG_DATA_DIRS", c.data_dirs).set("HOME", c.home).set("XDG_DATA_HOME", c.data_home);
    EXPECT_EQ(system_font_folders(), c.expected);
  }
}

}  // namespace
}  // namespace quarn::assets
