/*
 * Checks the list of recently opened projects, which is kept as a JSON array of path strings in
 * state/recents.json under a config folder. Tests add paths through add_recent_project_in and
 * compare two views: load_recent_projects_in, which offers only entries that exist, and the raw
 * file, which may still hold others. Reading does not rewrite the list, but looking up its path
 * can move an older file into place.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/settings/reading.hpp"
#include "quarn/core/settings/recents.hpp"
#include "settings_test_support.hpp"

namespace quarn::core::settings {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

using testing::slurp;

// The config folder is not made here, so the code under test has to create it. Projects are
// written as real files because loading leaves out paths that do not exist.
class RecentsTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path config() const { return tmp.path() / "config"; }
  fs::path project(const std::string& name) {
    const fs::path p = tmp.path() / "projects" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "{}";
    return p;
  }
  std::vector<std::string> file_entries() {
    auto list = read_recents_json(slurp(config() / "state" / "recents.json"));
    EXPECT_TRUE(list);
    return list.value_or(std::vector<std::string>{});
  }
};

TEST_F(RecentsTest, FirstOpenCreatesTheListWithOneEntry) {
  EXPECT_TRUE(load_recent_projects_in(config()).empty());
  EXPECT_FALSE(fs::exists(config()));
  const fs::path a = project("a.quarn");
  add_recent_project_in(config(), a);
  EXPECT_EQ(load_recent_projects_in(config()), std::vector<fs::path>{a});
  EXPECT_EQ(slurp(config() / "state" / "recents.json"), "[\n  \"" + a.string() + "\"\n]");
}

// Eleven projects, p0 to p10, are opened; the limit of ten drops p0, which leaves p10 first and p1
// last.
TEST_F(RecentsTest, NewestFirstWithoutDuplicatesAndAtMostTen) {
  std::vector<fs::path> opened;
  for (int i = 0; i < 11; ++i) {
    opened.push_back(project("p" + std::to_string(i) + ".quarn"));
    add_recent_project_in(config(), opened.back());
  }
  auto list = load_recent_projects_in(config());
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), opened[10]);
  EXPECT_EQ(list.back(), opened[1]);  // the first one was pushed out

  // Opening one already listed moves it to the front; the list does not grow.
  add_recent_project_in(config(), opened[5]);
  list = load_recent_projects_in(config());
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0], opened[5]);
  EXPECT_EQ(list[1], opened[10]);
  EXPECT_EQ(std::count(list.begin(), list.end(), opened[5]), 1);
}

// Entries are compared by their text, without resolving it: projects/./a.quarn names the same file
// as projects/a.quarn and still gets its own entry.
TEST_F(RecentsTest, CaseAndSpellingMakeDistinctEntries) {
  const fs::path lower = project("a.quarn");
  const fs::path upper = project("A.quarn");
  add_recent_project_in(config(), lower);
  add_recent_project_in(config(), upper);
  add_recent_project_in(config(), tmp.path() / "projects" / "." / "a.quarn");
  EXPECT_EQ(file_entries().size(), 3u);
}

TEST_F(RecentsTest, MissingFilesAreNotOfferedAndDropOutAtTheNextWrite) {
  const fs::path a = project("a.quarn");
  const fs::path b = project("b.quarn");
  const fs::path folder = tmp.path() / "projects";
  add_recent_project_in(config(), a);
  add_recent_project_in(config(), folder);  // folders count as existing entries
  add_recent_project_in(config(), b);
  fs::remove(a);
  // The file holds b, folder, a at this point; loading hides a but does not save. Adding c then
  // filters the list and writes c, b, folder.
  EXPECT_EQ(load_recent_projects_in(config()), (std::vector<fs::path>{b, folder}));
  EXPECT_EQ(file_entries().size(), 3u);
  const fs::path c = project("c.quarn");
  add_recent_project_in(config(), c);
  EXPECT_EQ(file_entries(), (std::vector<std::string>{c.string(), b.string(), folder.string()}));
}

TEST_F(RecentsTest, EntryHoldingNulIsNotOffered) {
  const fs::path a = project("a.quarn");
  fs::create_directories(config() / "state");
  // The entry before the NUL names an existing file; the entry itself names none.
  std::ofstream(config() / "state" / "recents.json")
      << "[\"" << a.string() << "\\u0000/evil\", \"" << a.string() << "\"]";
  // A check that stopped at the NUL would find a.quarn and offer two entries.
  EXPECT_EQ(load_recent_projects_in(config()), std::vector<fs::path>{a});
}

TEST_F(RecentsTest, UnreadableFileReadsAsEmptyAndIsReplaced) {
  // In order: wrong element type, wrong outer type, no JSON, text after the array, and a string
  // that is not UTF-8. One bad part rejects the whole list.
  for (const char* bad : {"[1, 2]", "{}", "not json", "[\"x\"] trailing", "[\"\xff\"]"}) {
    SCOPED_TRACE(bad);
    fs::create_directories(config() / "state");
    std::ofstream(config() / "state" / "recents.json", std::ios::binary | std::ios::trunc) << bad;
    EXPECT_TRUE(load_recent_projects_in(config()).empty());
    const fs::path a = project("a.quarn");
    add_recent_project_in(config(), a);
    EXPECT_EQ(file_entries(), std::vector<std::string>{a.string()});
  }
}

TEST_F(RecentsTest, OlderFileInTheConfigRootIsMovedIntoTheStateFolder) {
  const fs::path a = project("a.quarn");
  fs::create_directories(config());
  const std::string old = "[\"" + a.string() + "\"]";
  std::ofstream(config() / "recents.json") << old;
  // Asking for the path performs the move. The text stays byte for byte the same, so the file is
  // not rewritten in the indented form that adding a project produces.
  EXPECT_EQ(recents_file_path_in(config()), config() / "state" / "recents.json");
  EXPECT_FALSE(fs::exists(config() / "recents.json"));
  EXPECT_EQ(slurp(config() / "state" / "recents.json"), old);
  EXPECT_EQ(load_recent_projects_in(config()), std::vector<fs::path>{a});

  // Once the new file exists an old one is left where it is.
  std::ofstream(config() / "recents.json") << "[]";
  // Had the old file been read or moved again, its empty array would have given an empty list.
  EXPECT_EQ(load_recent_projects_in(config()), std::vector<fs::path>{a});
  EXPECT_TRUE(fs::exists(config() / "recents.json"));
}

TEST_F(RecentsTest, PathsThatAreNotUtf8AreStoredAsDisplayText) {
  const fs::path odd = project("odd\xff.quarn");
  add_recent_project_in(config(), odd);
  const auto entries = file_entries();
  ASSERT_EQ(entries.size(), 1u);
  // EF BF BD is U+FFFD, the replacement character, standing for the byte FF; the stored text
  // therefore names a different path.
  EXPECT_NE(entries[0].find("odd\xEF\xBF\xBD.quarn"), std::string::npos);
}

}  // namespace
}  // namespace quarn::core::settings
