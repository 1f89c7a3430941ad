// Session files, recovery snapshots and the older snapshot location, on real folders.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/ui/app/recovery.hpp"
#include "quarn/ui/project/session_file.hpp"
#include "quarn/ui/timeline/view_state.hpp"
#include "support/sandbox.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;

using fixtures::TestFolder;

// Sets access and modification time to a whole second, so tests can order files without waiting.
// AT_SYMLINK_NOFOLLOW makes a link's own times change instead of its target's. A failed ASSERT
// here leaves this helper, not the calling test.
void touch_at(const fs::path& p, long seconds) {
  const timespec t[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(project_actions_session, ReadingTable) {
  const SessionState defaults;
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{}", true},
      {"[]", true},
      {R"({"pixels_per_second": null})", false},
      {R"({"seq_idx": -1})", false},
      {R"({"seq_idx": 1.5})", false},
      {R"({"unknown": [1, {"x": 2}], "seq_idx": 2})", true},
      {R"({"seq_idx": 1, "seq_idx": 2})", false},
      {"[0, {\"num\": 0, \"den\": 1}, 100, 0, 0, 72, false, [], null, 1]", false},
      {R"({"selected_clip_ids": [1]})", false},
      {R"({"show_opacity_bands": 1})", false},
  };
  // Unknown keys are skipped whatever they hold, but a known key with a wrong type, a null number,
  // a negative or fractional index, or a second appearance refuses the whole record. A record may
  // also be an array of values by position; the one refused here carries a tenth value after the
  // null.
  for (const auto& c : cases) {
    auto read = read_session_state_json(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.text;
  }
  // An empty object and an empty array both mean that each field checked here keeps its default.
  for (const char* empty : {"{}", "[]"}) {
    auto s = read_session_state_json(empty);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->seq_idx, 0u);
    EXPECT_EQ(s->playhead, core::Time{});
    EXPECT_EQ(s->pixels_per_second, 100.0f);
    EXPECT_EQ(s->track_height, 72.0f);
    EXPECT_EQ(s->scroll_x, 0.0f);
    EXPECT_FALSE(s->show_opacity_bands);
    EXPECT_TRUE(s->selected_clip_ids.empty());
    EXPECT_FALSE(s->active_track_id);
  }
  SessionState s;
  s.seq_idx = 2;
  s.pixels_per_second = 250.0f;
  s.selected_clip_ids = {"a", "b"};
  s.active_track_id = "t1";
  auto back = read_session_state_json(session_state_json(s));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->selected_clip_ids, s.selected_clip_ids);
  EXPECT_EQ(back->active_track_id, s.active_track_id);
}

// Zoom and lane height are clamped as they are read; whatever the record holds is
// written so that it reads back as the same record, never as a value the reader refuses.
TEST(project_actions_session, OutOfRangeViewValuesRoundTripClamped) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    float pixels_per_second;
    float track_height;
  } cases[] = {
      {R"({"pixels_per_second": 1e39, "track_height": 1e39, "selected_clip_ids": ["c1"]})", kMaxPixelsPerSecond,
       kMaxTrackHeight},
      {R"({"pixels_per_second": -1e39, "track_height": -5})", kMinPixelsPerSecond, kMinTrackHeight},
      {R"({"pixels_per_second": 0, "track_height": 0.5})", kMinPixelsPerSecond, kMinTrackHeight},
      {R"({"pixels_per_second": 5000.5, "track_height": 133})", kMaxPixelsPerSecond, kMaxTrackHeight},
      {R"({"pixels_per_second": 250, "track_height": 40})", 250.0f, 40.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto first = read_session_state_json(c.text);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->pixels_per_second, c.pixels_per_second);
    EXPECT_EQ(first->track_height, c.track_height);
    // Comparing the written texts covers the whole record, including fields such as the clip ids
    // that have no check of their own here.
    auto again = read_session_state_json(session_state_json(*first));
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(session_state_json(*again), session_state_json(*first));
    EXPECT_EQ(again->pixels_per_second, c.pixels_per_second);
  }
  // Values made in memory that no reader gave are still written readably.
  SessionState odd;
  // JSON has no number for infinity or NaN. Writing null instead would make the file unreadable,
  // since the reader refuses a null zoom.
  odd.pixels_per_second = kInf;
  odd.scroll_x = std::numeric_limits<float>::quiet_NaN();
  odd.scroll_y = -kInf;
  const std::string text = session_state_json(odd);
  for (const char* key : {"pixels_per_second", "scroll_x", "scroll_y", "track_height"})
    EXPECT_EQ(text.find(std::string("\"") + key + "\": null"), std::string::npos) << text;
  auto back = read_session_state_json(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // Each odd value comes back as something finite: an infinite zoom as the largest zoom, a NaN
  // scroll as 0, and a scroll of minus infinity as the lowest finite float.
  EXPECT_EQ(back->pixels_per_second, kMaxPixelsPerSecond);
  EXPECT_EQ(back->scroll_x, 0.0f);
  EXPECT_EQ(back->scroll_y, -std::numeric_limits<float>::max());
}

TEST(project_actions_session, FiftyNewestFilesKept) {
  TestFolder dir("sessions");
  for (int i = 0; i < 51; ++i) {
    const fs::path p = dir.root / (std::to_string(i) + (i == 0 ? ".txt" : ".json"));
    std::ofstream(p) << "{}";
    // Times one second apart give a definite order; files written in a quick loop could otherwise
    // share a time. File 0 is the oldest.
    touch_at(p, 1'000'000 + i);
  }
  fs::create_directory(dir.root / "sub");
  // The folder is made older than every file, so it would be the first to go if folders were
  // trimmed.
  touch_at(dir.root / "sub", 1);
  fs::create_symlink(dir.root / "1.json", dir.root / "link");
  trim_folder_to_newest(dir.root, kMaxSessionFiles);
  EXPECT_FALSE(fs::exists(dir.root / "0.txt"));  // the oldest goes, whatever its name
  // There are 51 regular files and room for 50, so one goes. If the folder or the link counted as
  // well, 1.json would be removed too.
  EXPECT_TRUE(fs::exists(dir.root / "1.json"));
  EXPECT_TRUE(fs::is_directory(dir.root / "sub"));
  EXPECT_TRUE(fs::is_symlink(dir.root / "link"));

  // Writing adds a 51st file again and trims in the same call. The new file has the present time,
  // so 1.json, now the oldest, makes room for it.
  write_session_state_file(dir.root, "k", SessionState{});
  EXPECT_TRUE(fs::exists(dir.root / "k.json"));
  EXPECT_FALSE(fs::exists(dir.root / "1.json"));
  EXPECT_TRUE(restore_session_state(dir.root, "k").has_value());
  EXPECT_FALSE(restore_session_state(dir.root, "missing").has_value());
}

TEST(project_actions_recovery, ScanTable) {
  TestFolder dir("recovery");
  const fs::path project = dir.root / "p.quarn";
  std::ofstream(project) << "{}";
  ASSERT_TRUE(write_recovery_snapshot(dir.root, "stale", project, "{}"));
  touch_at(dir.root / "stale.quarn.autosave", 2'000'000);
  touch_at(project, 2'000'000);  // the same time: stale
  ASSERT_TRUE(write_recovery_snapshot(dir.root, "newer", project, "{}"));
  touch_at(dir.root / "newer.quarn.autosave", 2'000'100);
  // The project named here does not exist, so there is no time to compare with and the snapshot is
  // kept.
  ASSERT_TRUE(write_recovery_snapshot(dir.root, "gone", dir.root / "moved.quarn", "{}"));
  touch_at(dir.root / "gone.quarn.autosave", 2'000'050);
  std::ofstream(dir.root / "nometa.quarn.autosave") << "{}";
  // Far older than the project file, yet kept: without metadata nothing ties this snapshot to a
  // project, so it cannot be judged stale. The unreadable metadata below has the same result.
  touch_at(dir.root / "nometa.quarn.autosave", 1'000);
  std::ofstream(dir.root / "badmeta.quarn.autosave") << "{}";
  std::ofstream(dir.root / "badmeta.json") << "{oops";
  touch_at(dir.root / "badmeta.quarn.autosave", 900);
  // The suffix alone is a valid name with an empty key, while other.autosave lacks the full suffix
  // and is passed over.
  std::ofstream(dir.root / ".quarn.autosave") << "{}";
  touch_at(dir.root / ".quarn.autosave", 800);
  std::ofstream(dir.root / "other.autosave") << "{}";

  const auto list = scan_recovery_dir(dir.root);
  std::vector<std::string> keys;
  for (const auto& s : list) keys.push_back(s.key);
  // Newest first by modification time: 2,000,100, then 2,000,050, 1,000, 900 and 800.
  EXPECT_EQ(keys, (std::vector<std::string>{"newer", "gone", "nometa", "badmeta", ""}));
  // The scan also cleans up: a stale snapshot is deleted together with its metadata file.
  EXPECT_FALSE(fs::exists(dir.root / "stale.quarn.autosave"));
  EXPECT_FALSE(fs::exists(dir.root / "stale.json"));
  EXPECT_EQ(list[0].project_path, project);
  EXPECT_FALSE(list[2].project_path);
  EXPECT_FALSE(list[3].project_path);
  EXPECT_TRUE(scan_recovery_dir(dir.root / "absent").empty());

  auto meta = read_snapshot_meta_json(R"({"project_path": null, "saved_at": 5})");
  ASSERT_TRUE(meta.has_value());
  EXPECT_FALSE(meta->project_path);
  EXPECT_EQ(meta->saved_at, 5u);
  EXPECT_FALSE(read_snapshot_meta_json(R"({"saved_at": 1, "saved_at": 2})").has_value());
}

TEST(project_actions_recovery, UntitledKeyIsPerProcess) {
  const std::string& key = untitled_snapshot_key();
  EXPECT_TRUE(key.starts_with("untitled-" + std::to_string(::getpid()) + "-")) << key;
  // A project without a path takes this same key, so its snapshots keep one name for the life of
  // the process.
  EXPECT_EQ(snapshot_key(std::nullopt), key);
}

TEST(project_actions_recovery, LegacyLocation) {
  TestFolder dir("legacy");
  const fs::path legacy = dir.root / "quarn-recovery", recovery = dir.root / "recovery";
  fs::create_directories(legacy);
  ::chmod(legacy.c_str(), 0755);  // others could have planted it: refused
  std::ofstream(legacy / "untitled.quarn.autosave") << "{\"name\": \"old\"}";
  migrate_legacy_autosave_from(legacy, recovery);
  EXPECT_FALSE(fs::exists(recovery / "untitled.quarn.autosave"));

  ::chmod(legacy.c_str(), 0700);
  // The same folder is accepted once its owner alone has access. The recovery folder does not
  // exist yet, so the migration has to create it.
  migrate_legacy_autosave_from(legacy, recovery);
  EXPECT_TRUE(fs::exists(recovery / "untitled.quarn.autosave"));
  // peek() gives EOF for a missing file as well as an empty one, so this checks that metadata was
  // written with some content. The emptied old folder is removed afterwards.
  EXPECT_NE(std::ifstream(recovery / "untitled.json").peek(), EOF);
  EXPECT_FALSE(fs::exists(legacy));

  // A recovery folder that already holds one leaves the old file untouched.
  fs::create_directories(legacy);
  ::chmod(legacy.c_str(), 0700);
  std::ofstream(legacy / "untitled.quarn.autosave") << "{}";
  migrate_legacy_autosave_from(legacy, recovery);
  EXPECT_TRUE(fs::exists(legacy / "untitled.quarn.autosave"));

  // A link in its place is never followed.
  fs::remove_all(legacy);
  fs::create_directories(dir.root / "elsewhere");
  fs::create_directory_symlink(dir.root / "elsewhere", legacy);
  // The earlier copy is removed first; otherwise the rule that an existing snapshot wins would
  // explain why nothing was migrated, and the link would go untested.
  fs::remove(recovery / "untitled.quarn.autosave");
  std::ofstream(dir.root / "elsewhere" / "untitled.quarn.autosave") << "{}";
  migrate_legacy_autosave_from(legacy, recovery);
  EXPECT_FALSE(fs::exists(recovery / "untitled.quarn.autosave"));
}

}  // namespace
}  // namespace quarn::ui
