/*
 * Checks the file side of the settings: saving a record, judging a file's age, deriving the
 * session key of a project path, and suggesting file names. Tests that touch the disk work in a
 * temporary directory of their own. The file name suggestions build on sanitize_file_stem and fall
 * back to fixed names when nothing usable is left of their input.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/files.hpp"
#include "settings_test_support.hpp"

namespace quarn::core::settings {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

using testing::slurp;

// The smallest record save_json_pretty can take: to_json gives either the text or an error, and
// clearing ok selects the error.
struct Record {
  bool ok = true;
  std::expected<std::string, int> to_json() const {
    if (!ok) return std::unexpected(1);
    return std::string("{\n  \"a\": 1\n}");
  }
};

TEST(AtomicWrite, SaveJsonPrettyWritesOnlyWhatSerialised) {
  TempDir tmp;
  EXPECT_TRUE(save_json_pretty(tmp.path() / "r.json", Record{}));
  EXPECT_EQ(slurp(tmp.path() / "r.json"), "{\n  \"a\": 1\n}");
  // Serialising comes before writing, so a record that fails leaves the earlier file as it was.
  EXPECT_FALSE(save_json_pretty(tmp.path() / "r.json", Record{false}));
  EXPECT_EQ(slurp(tmp.path() / "r.json"), "{\n  \"a\": 1\n}");
  // The parent here is a regular file, so the write itself must fail and be reported.
  EXPECT_FALSE(save_json_pretty(tmp.path() / "r.json" / "x", Record{}));
}

TEST(FileAge, OlderThanIsStrictAndDistrustsTheFuture) {
  TempDir tmp;
  const fs::path f = tmp.path() / "f";
  std::ofstream(f) << "x";
  using std::chrono::seconds;
  testing::set_mtime_seconds_ago(f, 700);
  EXPECT_TRUE(file_older_than(f, seconds(600)));
  EXPECT_FALSE(file_older_than(f, seconds(800)));
  // A negative age puts the time a minute into the future, as after a clock change. Such a file is
  // not older than even zero seconds.
  testing::set_mtime_seconds_ago(f, -60);
  EXPECT_FALSE(file_older_than(f, seconds(0)));
  EXPECT_FALSE(file_older_than(tmp.path() / "missing", seconds(0)));

  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec then = now;
  then.tv_sec -= 10;
  // The clock has moved on since now was read, so the age is at least ten seconds and nine is a
  // steady limit.
  EXPECT_TRUE(modified_longer_ago_than(then, seconds(9)));
  // Ten seconds ago is not older than a day, nor than ten seconds plus a margin.
  EXPECT_FALSE(modified_longer_ago_than(then, std::chrono::hours(24)));
  EXPECT_FALSE(modified_longer_ago_than(then, seconds(3600)));
}

TEST(ProjectKey, HashUsesTheLongMultiplier) {
  // The value is pinned because a changed hash would give every project path a different key.
  EXPECT_EQ(session_key_hash("abc"), 0x1922bb190541574bull);
  EXPECT_EQ(session_key(std::nullopt), "untitled");
  EXPECT_EQ(session_key(fs::path("/no/such/dir/abc.quarn")),
            fmt::format("{:016x}", session_key_hash("/no/such/dir/abc.quarn")));
  // Zero-padded to sixteen digits.
  EXPECT_EQ(session_key(fs::path("abc")).size(), 16u);
}

TEST(ProjectKey, EquivalentPathsOfAnExistingFileShareTheKey) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "p" / "sub");
  const fs::path file = tmp.path() / "p" / "film.quarn";
  std::ofstream(file) << "{}";
  fs::create_symlink(file, tmp.path() / "link.quarn");
  const std::string key = session_key(file);
  EXPECT_EQ(session_key(tmp.path() / "p" / "sub" / ".." / "film.quarn"), key);
  EXPECT_EQ(session_key(tmp.path() / "p" / "." / "film.quarn"), key);
  EXPECT_EQ(session_key(tmp.path() / "link.quarn"), key);
  // For an existing file the path is first made canonical, which removes dot segments and follows
  // links, and then hashed.
  EXPECT_EQ(key, fmt::format("{:016x}", session_key_hash(fs::canonical(file).native())));
  // Before the file exists the key is the hash of the text given.
  const fs::path later = tmp.path() / "p" / "sub" / ".." / "later.quarn";
  // The ".." stays in the hashed text here, so the key of such a path changes once the file
  // exists.
  EXPECT_EQ(session_key(later), fmt::format("{:016x}", session_key_hash(later.native())));
}

TEST(FileNames, SanitizeFileStem) {
  // Characters outside the kept set become "-", then spaces, dots and dashes are trimmed from both
  // ends. "Été" turns into "-t-" and ends as "t"; a name made of dots ends up empty.
  const std::pair<std::string, std::string> cases[] = {
      {"  My Film: Part 2 ", "My Film- Part 2"},
      {"\xc3\x89t\xc3\xa9", "t"},  // Été
      {"...", ""},
      {"", ""},
      {"a/b\\c", "a-b-c"},
      {"x\xe2\x80\x83y", "x-y"},  // one character outside ASCII is one "-"
      {"keep_this-1.0", "keep_this-1.0"},
      {"\t tab", "tab"},
      {"bad\xff byte", "bad- byte"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_stem(in), out) << in;
}

TEST(FileNames, SuggestedProjectFileName) {
  // "***" leaves nothing after cleaning, so the fixed name is used.
  EXPECT_EQ(default_project_path(std::nullopt, "***"), "untitled.quarn");
  EXPECT_EQ(default_project_path(std::nullopt, "My Film"), "My Film.quarn");
  // An existing path wins over the project name, and its file name is suggested without the
  // folder.
  EXPECT_EQ(default_project_path(fs::path("/p/Trip.quarn"), "Other"), "Trip.quarn");
  EXPECT_EQ(default_project_path(fs::path("/p/\xff.quarn"), "Other"), "Other.quarn");
}

TEST(FileNames, SuggestedExportFileName) {
  // Spaces and leading dots around the extension are dropped; if nothing remains, mp4 is taken.
  EXPECT_EQ(default_export_path(std::nullopt, "Demo", "Sequence 1", " .webm"), "Demo - Sequence 1.webm");
  EXPECT_EQ(default_export_path(std::nullopt, "Demo", "Sequence 1", ""), "Demo - Sequence 1.mp4");
  EXPECT_EQ(default_export_path(std::nullopt, "Demo", "Sequence 1", " .. "), "Demo - Sequence 1.mp4");
  EXPECT_EQ(default_export_path(fs::path("/p/Trip.quarn"), "Demo", "Sequence 1", "mov"), "Trip - Sequence 1.mov");
  // With both name parts empty after cleaning, "export" replaces them and the " - " separator goes
  // too.
  EXPECT_EQ(default_export_path(std::nullopt, "---", "--", "mp4"), "export.mp4");
  EXPECT_EQ(default_export_path(std::nullopt, "  Demo ", " Seq ", "gif"), "Demo - Seq.gif");
}

}  // namespace
}  // namespace quarn::core::settings
