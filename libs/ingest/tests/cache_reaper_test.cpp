// The cache reaper and the start-up part-file sweep on synthetic cache folders whose
// files carry set sizes and modification times.
#include "quarn/ingest/cache_reaper.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/ingest/stale_parts.hpp"
#include "test_support.hpp"

namespace quarn::ingest {
namespace {

namespace fs = std::filesystem;
using testing::scratch_dir;

// Sixteen hex digits each, the length a group key must have, and in ascending order so that ties
// between groups can be predicted.
constexpr std::string_view kA = "aaaaaaaaaaaaaaaa";
constexpr std::string_view kB = "bbbbbbbbbbbbbbbb";
constexpr std::string_view kC = "cccccccccccccccc";
constexpr std::string_view kD = "dddddddddddddddd";

// A file of `size` bytes modified `age_s` seconds ago (negative: in the future).
fs::path make_file(const fs::path& dir, const std::string& name, std::size_t size, long age_s) {
  const fs::path p = dir / name;
  testing::write_bytes(p, std::string(size, 'x'));
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Access and modification time are both set back, in whole seconds. The touch test needs the old
  // access time to see that it stays.
  const timespec times[2] = {{now.tv_sec - age_s, 0}, {now.tv_sec - age_s, 0}};
  // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns
  // one.
  EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  return p;
}

std::string key_name(std::string_view key, std::string_view rest) { return std::string(key) + "-" + std::string(rest); }

// The pointer leads into the caller's vector and is good only while that vector lives unchanged.
// Null means no group has the key.
const CacheGroup* find_group(const std::vector<CacheGroup>& groups, std::string_view key) {
  auto it = std::find_if(groups.begin(), groups.end(), [&](const CacheGroup& g) { return g.key == key; });
  return it == groups.end() ? nullptr : &*it;
}

TEST(CacheScan, GroupsRegularFilesByTheirSixteenHexPrefix) {
  const fs::path root = scratch_dir("scan");
  make_file(root, key_name(kA, "clip.pcm"), 100, 300);
  make_file(root, key_name(kA, "clip.pcm.json"), 10, 100);
  make_file(root, key_name(kB, "clip.thumbs.part-42"), 5, 50);
  make_file(root, "AAAAAAAAAAAAAAAA-upper.pcm", 7, 10);  // a group of its own
  make_file(root, "aaaaaaaaaaaaaaa-short.pcm", 1, 10);   // 15 digits: no group
  make_file(root, "aaaaaaaaaaaaaaaa_clip.pcm", 1, 10);   // no dash
  fs::create_directory(root / key_name(kC, "folder"));
  // The link points to a real cache file, so a scan that followed links would count those 100
  // bytes again under a fourth key.
  fs::create_symlink(root / key_name(kA, "clip.pcm"), root / key_name(kD, "link.pcm"));

  const auto groups = scan_cache_groups(root);
  // The lower-case a and b groups and the upper-case one. Keys are compared as written, so upper
  // and lower case do not merge.
  ASSERT_EQ(groups.size(), 3u);
  const CacheGroup* a = find_group(groups, kA);
  ASSERT_NE(a, nullptr);
  // 100 + 10: a group's size is the sum over its files.
  EXPECT_EQ(a->total_bytes, 110u);
  EXPECT_EQ(a->files.size(), 2u);
  EXPECT_FALSE(a->has_part_file);
  // The time is in nanoseconds and is that of the newest file, 100 seconds old, not of the one 300
  // seconds old. Two seconds of slack cover the whole-second times and the run of the test.
  EXPECT_NEAR(static_cast<double>(a->latest_modified) / 1e9,
              static_cast<double>(
                  std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count() -
                  100),
              2.0);
  ASSERT_NE(find_group(groups, kB), nullptr);
  EXPECT_TRUE(find_group(groups, kB)->has_part_file);
  EXPECT_NE(find_group(groups, "AAAAAAAAAAAAAAAA"), nullptr);
  EXPECT_EQ(find_group(groups, kD), nullptr);  // a symbolic link is not a cache file

  EXPECT_TRUE(scan_cache_groups(root / "missing").empty());
}

TEST(CacheBudget, OldestGroupFirstTiesByKeyPartAndInUseSpared) {
  // Five groups: four of 100 bytes and one of 101, whose extra byte is the part file. The two
  // oldest by their .pcm files are the ones to be spared, so age alone would pick wrongly.
  const fs::path root = scratch_dir("budget");
  make_file(root, key_name(kD, "oldest.pcm"), 100, 5000);  // in use
  make_file(root, key_name(kC, "old.pcm"), 100, 4000);
  make_file(root, key_name(kC, "old.thumbs.part-7"), 1, 10);  // being built: spared however old
  make_file(root, key_name(kB, "tie.pcm"), 100, 3000);
  make_file(root, key_name(kA, "tie.pcm"), 100, 3000);
  make_file(root, key_name("eeeeeeeeeeeeeeee", "young.pcm"), 100, 10);

  // 501 bytes, 1 byte over: exactly the oldest group neither in use nor being built.
  const InUseSet in_use{std::string(kD)};
  const auto first = enforce_cache_budget(root, 500, in_use);
  // 501 bytes found, 100 freed by one removal. That leaves 401, under the budget of 500, so the
  // sweep stops there.
  EXPECT_EQ(first, (CacheReclaimStats{501, 100, 1, 0}));
  EXPECT_FALSE(fs::exists(root / key_name(kA, "tie.pcm")));  // "aaa…" before "bbb…" at the same time
  EXPECT_TRUE(fs::exists(root / key_name(kB, "tie.pcm")));
  EXPECT_TRUE(fs::exists(root / key_name(kC, "old.pcm")));
  EXPECT_TRUE(fs::exists(root / key_name(kD, "oldest.pcm")));

  // Down to 150: "bbb…" goes next, then the young group; the spared ones stay.
  const auto second = enforce_cache_budget(root, 150, in_use);
  // From 401 bytes, two removals of 100 leave 201. That is still over 150, but what remains is in
  // use or being built, so the budget gives way rather than the files.
  EXPECT_EQ(second, (CacheReclaimStats{401, 200, 2, 0}));
  EXPECT_TRUE(fs::exists(root / key_name(kC, "old.pcm")));
  EXPECT_TRUE(fs::exists(root / key_name(kD, "oldest.pcm")));

  // Budget 0 means no limit.
  EXPECT_EQ(enforce_cache_budget(root, 0, {}), (CacheReclaimStats{201, 0, 0, 0}));
  // The group in use and the one with the part file. The set of keys in use was empty in the call
  // above, so the zero budget alone kept them.
  EXPECT_EQ(scan_cache_groups(root).size(), 2u);
}

// An old name ends in six hex digits, a number, a second number and a listed extension, joined by
// dashes. The part before them may hold dashes itself, as "my-clip" does, so the fields have to be
// matched from the end. A name that starts with a current sixteen-digit key is kept even when its
// tail fits the old form.
TEST(CacheLegacy, OnlyOldSchemeNamesWithKnownExtensionsGo) {
  const fs::path root = scratch_dir("legacy");
  struct Case {
    std::string name;
    bool legacy;
  };
  const Case cases[] = {
      {"clip-0a1b2c-1700000000-12.pcm", true},
      {"my-clip-0A1B2C-1-3.analysis", true},
      {"x-abcdef-12-5.pcm.json", true},
      {"x-abcdef-12-5.thumbs", true},
      {"0123456789abcdef-clip-0a1b2c-1-2.pcm", false},  // a current cache file
      {"clip-0a1b2c-1700000000-12.txt", false},         // extension outside the list
      {"clip-0a1b2g-1700000000-12.pcm", false},         // not six hex digits
      {"clip-0a1b2c-17x-12.pcm", false},
      {"clip-0a1b2c-1700000000-x12.pcm", false},
      {"a.mov", false},
      {".pcm", false},
  };
  std::uint64_t expected = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(is_legacy_cache_name(cases[i].name), cases[i].legacy) << cases[i].name;
    // The size grows with the index. The four legacy names come first, so the bytes freed must be
    // 10 + 11 + 12 + 13 = 46.
    make_file(root, cases[i].name, 10 + i, 10);
    if (cases[i].legacy) expected += 10 + i;
  }
  EXPECT_EQ(sweep_legacy_cache_files(root), expected);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(root / c.name), !c.legacy) << c.name;
  EXPECT_EQ(sweep_legacy_cache_files(root / "missing"), 0u);
}

TEST(CacheTouch, SetsTheModificationTimeAndLeavesTheAccessTime) {
  const fs::path root = scratch_dir("touch");
  const fs::path p = make_file(root, key_name(kA, "clip.pcm"), 4, 10000);
  struct stat before {};
  ASSERT_EQ(stat(p.c_str(), &before), 0);
  // The missing path stands in the same list as the real one, so this also shows that touching
  // never makes an empty cache file.
  touch_cache_files({p, root / "missing.pcm"});
  struct stat after {};
  ASSERT_EQ(stat(p.c_str(), &after), 0);
  // The file was set 10,000 seconds back, so a touch moves it on by about that much; 9,000 leaves
  // room for a slow run.
  EXPECT_GT(after.st_mtim.tv_sec, before.st_mtim.tv_sec + 9000);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_size, 4);
  EXPECT_FALSE(fs::exists(root / "missing.pcm"));  // never created
}

// The number ends at the next dot or the end of the name, and a leading plus is accepted. It must
// fit 32 bits: 4294967295 is the largest that does, and one more gives no pid. When the last
// marker carries no number, an earlier one is not used in its place.
TEST(StaleParts, PidIsTheTextAfterTheLastMarker) {
  struct Case {
    std::string_view name;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"x.pcm.part-99999", 99999u},
      {"x.part-12.tmp", 12u},
      {"x.part-+12", 12u},
      {"x.part-abc", std::nullopt},
      {"x.part-", std::nullopt},
      {"x.part-+", std::nullopt},
      {"x.part-4294967295", 4294967295u},
      {"x.part-4294967296", std::nullopt},
      {"x.part-12.part-34", 34u},
      {"x.part-12.part-abc", std::nullopt},
      {"x.pcm", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(part_file_pid(c.name), c.pid) << c.name;
}

// The pid of a child that has been reaped: no process of that id runs now.
std::uint32_t ended_pid() {
  // Waiting matters: an ended child that has not been reaped still holds its pid and would look
  // alive to a check by pid.
  auto child = platform::spawn(platform::Command{.program = "true"});
  EXPECT_TRUE(child.has_value());
  const auto pid = static_cast<std::uint32_t>(child->pid());
  EXPECT_TRUE(child->wait().has_value());
  return pid;
}

TEST(StaleParts, SweepRemovesEveryTemporaryOfEndedProcessesAtAnyAge) {
  const fs::path root = scratch_dir("parts");
  const fs::path films = scratch_dir("parts-films");
  const std::uint32_t own = static_cast<std::uint32_t>(::getpid());
  const std::uint32_t gone = ended_pid();
  // A process other than this one that outlasts the sweep, so that its files are spared for being
  // alive and not for belonging to the caller.
  auto live = platform::spawn(platform::Command{.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(live.has_value());
  const auto live_pid = static_cast<std::uint32_t>(live->pid());
  const std::string g = std::to_string(gone);

  // The pid decides, not the age: files of the ended process are eleven minutes old, brand new and
  // an hour in the future, and the same sweep must take them all. The two "double" names carry
  // both pids in opposite order, so only the last marker explains why one goes and the other
  // stays.
  const std::string foreign = "x.pcm.part-" + g;
  make_file(root, foreign, 1, 11 * 60);
  make_file(root, "young.pcm.part-" + g, 1, 0);
  make_file(root, "future.part-" + g, 1, -3600);
  make_file(root, "own.pcm.part-" + std::to_string(own), 1, 11 * 60);
  make_file(root, "running.pcm.part-" + std::to_string(live_pid), 1, 11 * 60);
  make_file(root, "x.part-abc", 1, 11 * 60);
  make_file(root, "double.part-" + std::to_string(own) + ".part-" + g, 1, 11 * 60);
  make_file(root, "double.part-" + g + ".part-" + std::to_string(own), 1, 11 * 60);
  fs::create_directory(root / "sub");
  make_file(root / "sub", foreign, 1, 11 * 60);
  // An export killed mid-way: its audio, its note and the output it was writing.
  make_file(root, export_audio_file_name(gone), 1, 0);
  make_file(root, export_audio_file_name(live_pid), 1, 0);
  make_file(root, "quarn_export_audio_x.wav", 1, 0);
  // The unfinished output lies beside the film, outside the cache folder, so the sweep can find it
  // only through the note left in the cache folder.
  const fs::path part = export_output_part_path(films / "cut.mp4", gone);
  EXPECT_EQ(part, films / (".cut.part-" + g + ".mp4"));
  make_file(films, part.filename().string(), 1, 0);
  make_file(films, "cut.mp4", 1, 0);
  // The temporary stream closes at the end of the statement, so the path is on disk before the
  // sweep reads it.
  std::ofstream(root / export_output_note_name(gone)) << part.string();
  // A note that names anything but a hidden temporary of its own process is not obeyed:
  // a file of no process, one not hidden, one of another process.
  const std::uint32_t other = ended_pid(), plain = ended_pid(), lender = ended_pid();
  const std::pair<std::uint32_t, std::string> unobeyed[] = {
      {other, "keep.mp4"},
      {plain, "keep.part-" + std::to_string(plain) + ".mp4"},
      {lender, ".keep.part-" + std::to_string(other) + ".mp4"},
  };
  for (const auto& [pid, kept] : unobeyed) {
    make_file(films, kept, 1, 0);
    std::ofstream(root / export_output_note_name(pid)) << (films / kept).string();
  }

  EXPECT_EQ(remove_stale_part_files(root, own), 9u);
  for (const std::string& name :
       {foreign, "young.pcm.part-" + g, "future.part-" + g, "double.part-" + std::to_string(own) + ".part-" + g,
        export_audio_file_name(gone), export_output_note_name(gone)})
    EXPECT_FALSE(fs::exists(root / name)) << name;
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(fs::exists(films / "cut.mp4"));
  // A note that is not obeyed is still removed, as its own process has ended; the file it names
  // stays.
  for (const auto& [pid, kept] : unobeyed) {
    EXPECT_FALSE(fs::exists(root / export_output_note_name(pid))) << kept;
    EXPECT_TRUE(fs::exists(films / kept)) << kept;
  }
  for (const std::string& name : {"own.pcm.part-" + std::to_string(own), "running.pcm.part-" + std::to_string(live_pid),
                                  std::string("x.part-abc"), "double.part-" + g + ".part-" + std::to_string(own),
                                  export_audio_file_name(live_pid), std::string("quarn_export_audio_x.wav")})
    EXPECT_TRUE(fs::exists(root / name)) << name;
  // The sweep does not go down into folders, though this name alone would qualify.
  EXPECT_TRUE(fs::exists(root / "sub" / foreign));
  EXPECT_EQ(remove_stale_part_files(root / "missing", own), 0u);
}

}  // namespace
}  // namespace quarn::ingest
