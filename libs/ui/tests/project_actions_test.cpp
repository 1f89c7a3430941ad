// Project file actions on the editor model (no GL context) with a stand-in `zenity` on PATH
// that records its argument vector and answers with a canned path or a cancel.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../../core/tests/support/array_form.hpp"
#include "quarn/core/document/project_load.hpp"
#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/core/settings/recents.hpp"
#include "quarn/ui/app/document_helpers.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/project/actions.hpp"
#include "quarn/ui/project/cache_ops.hpp"
#include "quarn/ui/project/open_job.hpp"
#include "quarn/ui/project/session_file.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/editor.hpp"
#include "support/sandbox.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
namespace settings = core::settings;

using fixtures::read_file;
using fixtures::write_file;

struct ProjectSandbox : fixtures::TestRoots {
  fs::path docs;
  fixtures::StandInPrograms programs;
  // The base is built first, so root is already usable when docs and programs are derived from it.
  ProjectSandbox() : TestRoots("project-actions"), docs(root / "docs"), programs(root / "bin") {
    fs::create_directories(docs);
    setenv("HOME", root.c_str(), 1);
    // The stand-in: one argument per line into args.txt, answer.txt on stdout.
    programs.add("zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (root / "args.txt").string() + "\"\n" +
                               "code=$(cat \"" + (root / "code.txt").string() + "\" 2>/dev/null || echo 0)\n" +
                               "cat \"" + (root / "answer.txt").string() + "\"\nexit $code\n");
  }
  // Call this before the action that opens the dialog, since the script reads both files when it
  // runs. The script prints the path whatever the code is, so with code 1 only the exit status
  // tells the action that the user cancelled.
  void answer(const fs::path& p, int code = 0) {
    write_file(root / "answer.txt", p.string() + "\n");
    write_file(root / "code.txt", std::to_string(code) + "\n");
  }
  // The script truncates args.txt on every run, so this gives the arguments of the latest dialog
  // only. Arguments are split at line ends, not at spaces, so one holding spaces comes back whole.
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(root / "args.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

using fixtures::make_editor;

// Compares whole arguments, so an option with a value must be given together with that value.
bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Path of the snapshot for a key. A snapshot can also have a "<key>.json" beside it, which the
// tests check separately.
fs::path recovery_file(const std::string& key) { return settings::recovery_dir() / (key + ".quarn.autosave"); }

TEST(project_actions, SaveUntitledThenSaveAs) {
  ProjectSandbox box;
  auto app = make_editor();
  Editor& a = *app;
  // Planted so that the later check for its removal has something to remove; without it that check
  // would pass on an empty folder.
  ASSERT_TRUE(write_recovery_snapshot(settings::recovery_dir(), untitled_snapshot_key(), std::nullopt, "{}"));
  const fs::path first = box.docs / "first.quarn";
  box.answer(first);
  // With false the dialog still comes up here, because the document has no path yet. The calls
  // with true below ask although a path is set.
  save_project_dialog(a.edit, a.document, a.view, false);
  const auto args = box.args();
  EXPECT_TRUE(has(args, "--file-selection"));
  EXPECT_TRUE(has(args, "--save"));
  EXPECT_TRUE(has(args, "--confirm-overwrite"));
  // Name and patterns travel as a single argument, spaces included; splitting it would make this
  // comparison fail.
  EXPECT_TRUE(has(args, "--file-filter=Quarn project | *.quarn *.json"));
  ASSERT_FALSE(args.empty());
  // Only the suggested file name is pinned, not the folder it is offered in.
  bool suggested = false;
  for (const auto& x : args) suggested |= x.starts_with("--filename=") && x.ends_with("/Untitled.quarn");
  EXPECT_TRUE(suggested);
  EXPECT_EQ(a.edit.status_line, "Saved " + first.string());
  EXPECT_TRUE(fs::exists(first));
  EXPECT_FALSE(fs::exists(settings::backups_dir() / settings::session_key(first)));  // a first save backs up nothing
  EXPECT_FALSE(fs::exists(recovery_file(untitled_snapshot_key())));
  EXPECT_TRUE(fs::exists(settings::sessions_dir() / (settings::session_key(first) + ".json")));
  EXPECT_EQ(a.document.project_path, first);
  EXPECT_FALSE(a.edit.dirty);
  ASSERT_FALSE(settings::load_recent_projects().empty());
  EXPECT_EQ(settings::load_recent_projects().front(), first);

  // Save As: the recovery files of the first key go, not those of the new path.
  const fs::path second = box.docs / "second.quarn";
  // The key is derived from the path, so it has to be taken from the path being left; the
  // document's own path changes with the next save.
  const std::string k1 = settings::session_key(first);
  ASSERT_TRUE(write_recovery_snapshot(settings::recovery_dir(), k1, first, "{}"));
  box.answer(second);
  save_project_dialog(a.edit, a.document, a.view, true);
  EXPECT_EQ(a.edit.status_line, "Saved " + second.string());
  EXPECT_FALSE(fs::exists(recovery_file(k1)));
  EXPECT_FALSE(fs::exists(settings::recovery_dir() / (k1 + ".json")));
  EXPECT_EQ(a.document.project_path, second);

  // Exit 1 is a cancel: nothing changes.
  box.answer(box.docs / "third.quarn", 1);
  // A marker: an action that reported anything at all would overwrite it.
  a.edit.status_line = "before";
  save_project_dialog(a.edit, a.document, a.view, true);
  EXPECT_EQ(a.edit.status_line, "before");
  EXPECT_EQ(a.document.project_path, second);
  EXPECT_FALSE(fs::exists(box.docs / "third.quarn"));
  a.edit.status_line = "before";
  // The answer with code 1 is still in place, so this dialog is cancelled too. An unchanged status
  // also shows that no open was started, as that would have set an "Opening" line.
  open_project_dialog(a.edit, a.jobs);
  EXPECT_EQ(a.edit.status_line, "before");
  EXPECT_EQ(a.document.project_path, second);
}

TEST(project_actions, BackupsRotateOnlyAfterAWrite) {
  ProjectSandbox box;
  auto app = make_editor();
  Editor& a = *app;
  const fs::path dir = box.docs / "p";
  fs::create_directories(dir);
  const fs::path path = dir / "p.quarn";
  std::vector<std::string> saved;
  // Each round commits another name, so the four saved texts differ and a backup can be matched to
  // the save it came from.
  for (int i = 1; i <= 4; ++i) {
    core::Project next = a.project();
    next.name = "save " + std::to_string(i);
    core::history_commit(a.edit.history, std::move(next));
    save_project_file(a.edit, a.document, a.view, path);
    saved.push_back(read_file(path));
  }
  // The first save has nothing to back up, and each later one pushes the file it replaces to slot
  // 1. After four saves slot 1 holds save 3 (saved[2]), slot 2 save 2, slot 3 save 1, and save 4
  // is the project file itself.
  const fs::path backups = settings::backups_dir() / settings::session_key(path);
  EXPECT_EQ(read_file(backups / "1.quarn"), saved[2]);
  EXPECT_EQ(read_file(backups / "2.quarn"), saved[1]);
  EXPECT_EQ(read_file(backups / "3.quarn"), saved[0]);

  // The folder replaced by a file: the write fails and nothing rotates.
  const fs::path moved = box.docs / "moved";
  // With a plain file where the parent folder was, the path can be neither opened nor created,
  // whatever the user's permissions are.
  fs::rename(dir, moved);
  write_file(dir, "not a folder");
  save_project_file(a.edit, a.document, a.view, path);
  EXPECT_TRUE(a.edit.status_line.starts_with("Save failed: ")) << a.edit.status_line;
  EXPECT_EQ(read_file(backups / "1.quarn"), saved[2]);
  EXPECT_EQ(read_file(backups / "2.quarn"), saved[1]);
  EXPECT_EQ(read_file(backups / "3.quarn"), saved[0]);
  // The last good save went along with the renamed folder and must be unchanged by the failed
  // write.
  EXPECT_EQ(read_file(moved / "p.quarn"), saved[3]);
}

TEST(project_actions, OpenOutcomes) {
  ProjectSandbox box;
  auto app = make_editor();
  Editor& a = *app;
  const std::string before = a.project().name;

  const fs::path newer = box.docs / "newer.quarn";
  write_file(newer, R"({"schema_version": 2, "name": "x"})");
  // This open is synchronous: the status line and the project are final when it returns.
  open_project_file(a, newer);
  EXPECT_EQ(a.edit.status_line, "Not a valid project: Unsupported schema version: found 2, current is 1");
  EXPECT_EQ(a.project().name, before);
  // A refused file must leave the document as it was, path included; otherwise a later save could
  // go to a file that was never opened.
  EXPECT_FALSE(a.document.project_path);

  const fs::path latin1 = box.docs / "latin1.quarn";
  // The byte e9 is "é" in Latin-1 but not valid UTF-8 when followed by a quote. It is reported as
  // a failed open, not as an invalid project like the case above.
  write_file(latin1, "{\"name\": \"caf\xe9\"}");
  open_project_file(a, latin1);
  EXPECT_TRUE(a.edit.status_line.starts_with("Open failed: ")) << a.edit.status_line;

  const fs::path fifo = box.docs / "fifo.quarn";
  // A FIFO without a writer blocks a plain open for reading, so an open that does not guard
  // against it would hang the test here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  open_project_file(a, fifo);
  EXPECT_TRUE(a.edit.status_line.starts_with("Open failed: ")) << a.edit.status_line;

  const fs::path huge = box.docs / "huge.quarn";
  { std::ofstream(huge) << "{}"; }
  // 512 MiB plus one byte, 536,870,913 in all. Growing the file by resizing avoids writing that
  // much data.
  fs::resize_file(huge, (512u << 20) + 1);
  open_project_file(a, huge);
  EXPECT_EQ(a.edit.status_line, "Open failed: file too large");
  EXPECT_FALSE(a.document.project_path);

  const fs::path missing = box.docs / "missing.quarn";
  {
    core::Project m = new_project_document("m");  // no sequence at all
    for (const char* id : {"a", "b"}) {
      core::MediaItem item;
      item.id = id;
      item.file_path = std::string("/nonexistent/") + id + ".mp4";
      item.has_audio = true;
      m.media_bin.insert(item);
    }
    write_file(missing, m.to_json());
  }
  open_project_file(a, missing);
  // Missing media do not fail the open: the project is adopted and the count goes into the status
  // line.
  EXPECT_EQ(a.edit.status_line, "Opened " + missing.string() + " - 2 media file(s) missing; relink them in Project");
  EXPECT_EQ(a.media.missing_media.size(), 2u);
  // The file had no sequence, so the open has to supply one for the editor to work on.
  ASSERT_EQ(a.project().sequences.size(), 1u);
  EXPECT_EQ(a.project().sequences[0].id, "seq1");
  EXPECT_EQ(a.document.project_path, missing);

  // The array form of a whole project opens the same way.
  const auto fixture = read_file(fs::path(QUARN_CORE_TEST_DATA) / "project_fixture.quarn");
  auto tree = core::json::parse_value_tree(fixture);
  ASSERT_TRUE(tree.has_value());
  const fs::path arrays = box.docs / "arrays.quarn";
  // The keyed fixture is turned into its array form and written out as text, while the expected
  // project is parsed from the keyed text. The two readings are then compared.
  write_file(arrays, core::testing::to_text(core::testing::to_array_form(*tree, "Project")));
  auto expected = core::Project::from_json_str(fixture);
  ASSERT_TRUE(expected.has_value());
  open_project_file(a, arrays);
  // Only the start is compared, since a note about missing media may follow the path.
  EXPECT_TRUE(a.edit.status_line.starts_with("Opened " + arrays.string())) << a.edit.status_line;
  EXPECT_EQ(a.project().name, expected->name);
  EXPECT_EQ(a.project().sequences.size(), expected->sequences.size());
}

// A medium that is missing beside the project is reported missing, although a file
// of that name lies in the working folder the process happens to run in.
TEST(project_actions, MissingMediumIsNeverLookedUpInTheWorkingFolder) {
  ProjectSandbox box;
  auto app = make_editor();
  Editor& a = *app;
  const fs::path cwd = box.root / "cwd";
  fs::create_directories(cwd);
  // The decoy: a lookup relative to the process's folder would find this file and report nothing
  // missing.
  write_file(cwd / "clip.mp4", "not looked at");
  core::Project p = new_project_document("p");
  core::MediaItem item;
  item.id = "m1";
  item.file_path = "clip.mp4";
  item.has_audio = true;
  p.media_bin.insert(item);
  const fs::path project = box.docs / "p.quarn";
  write_file(project, p.to_json());
  const fs::path rdir = settings::recovery_dir();
  // The same project as a snapshot without a project path, for the recovery half of the test.
  ASSERT_TRUE(write_recovery_snapshot(rdir, "untitled-3-4", std::nullopt, p.to_json()));

  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so the old one is kept and put back once both
  // actions have run.
  fs::current_path(cwd);
  open_project_file(a, project);
  const std::string opened = a.edit.status_line;
  const auto missing_after_open = a.media.missing_media;
  // Copied, because the recovery below replaces the project this item lives in.
  const auto item_after_open = *a.project().media_bin.get("m1");
  // Scanned by hand: the editor was made before the snapshot was written, so its own scan could
  // not have seen it.
  a.jobs.recoverable = scan_recovery_dir(rdir);
  ASSERT_EQ(a.jobs.recoverable.size(), 1u);
  recover_session(a, a.jobs.recoverable[0]);
  const auto missing_after_recover = a.media.missing_media;
  fs::current_path(before);

  EXPECT_EQ(opened, "Opened " + project.string() + " - 1 media file(s) missing; relink them in Project");
  ASSERT_EQ(missing_after_open.size(), 1u);
  // The map goes from the medium's id to the path where it was expected, here beside the project
  // file.
  EXPECT_EQ(missing_after_open.at("m1"), (box.docs / "clip.mp4").string());
  EXPECT_EQ(item_after_open.file_path, (box.docs / "clip.mp4").string());
  EXPECT_FALSE(item_after_open.absolute_path);
  // Never saved: no folder to resolve against, and still not the working folder.
  ASSERT_EQ(missing_after_recover.size(), 1u);
  EXPECT_EQ(missing_after_recover.at("m1"), "clip.mp4");
}

TEST(project_actions, SessionRestoredOnReopen) {
  ProjectSandbox box;
  auto app = make_editor();
  Editor& a = *app;
  const fs::path path = box.docs / "s.quarn";
  save_project_file(a.edit, a.document, a.view, path);
  // Zoom and selection change after the save, so they can come back only if leaving the project
  // through New writes the session again.
  a.view.timeline.pixels_per_second = 250.0f;
  a.edit.selection = {"c9"};
  run_project_action(a, PendingProjectAction{ProjectAction::New, std::nullopt});
  EXPECT_EQ(a.edit.status_line, "New project created");
  // Back at the default, which makes the 250 after the reopening a restored value and not a
  // leftover.
  EXPECT_EQ(a.view.timeline.pixels_per_second, 100.0f);
  run_project_action(a, PendingProjectAction{ProjectAction::OpenPath, path});
  // The file is read on a worker while the frames go on.
  EXPECT_EQ(a.edit.status_line, "Opening s.quarn\u2026");
  // The deadline turns a stuck worker into a failed expectation instead of an endless loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (project_open_running(a.jobs) && std::chrono::steady_clock::now() < until) {
    // Stands in for the frame loop: polling adopts the worker's result on this thread.
    poll_project_open(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(a.edit.status_line, "Opened " + path.string());
  EXPECT_EQ(a.view.timeline.pixels_per_second, 250.0f);
  EXPECT_EQ(a.edit.selection, std::set<std::string>{"c9"});
}

// The recent projects are written by the open's worker (the adopting frame does not
// wait for the settings file), and by a synchronous open itself.
TEST(project_actions, OpensOnTheWorkerAndInPlacePutTheFileFirstInTheRecents) {
  ProjectSandbox box;
  auto app = make_editor();
  Editor& a = *app;
  const fs::path first = box.docs / "first.quarn", second = box.docs / "second.quarn";
  save_project_file(a.edit, a.document, a.view, first);
  save_project_file(a.edit, a.document, a.view, second);
  // The file saved last leads the list, so the open of the other one has to move it up to pass.
  ASSERT_EQ(settings::load_recent_projects().front(), second);
  ASSERT_TRUE(start_project_open(a.edit, a.jobs, first));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (project_open_running(a.jobs) && std::chrono::steady_clock::now() < until) {
    poll_project_open(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(a.edit.status_line, "Opened " + first.string());
  EXPECT_EQ(settings::load_recent_projects().front(), first);
  open_project_file(a, second);
  EXPECT_EQ(a.edit.status_line, "Opened " + second.string());
  EXPECT_EQ(settings::load_recent_projects().front(), second);
  // Two saves and two opens of the same two files leave two entries: a file used again moves to
  // the front and is not listed twice.
  EXPECT_EQ(settings::load_recent_projects().size(), 2u);
}

// A restored session never points past the document: the sequence index is kept
// below the count, the playhead inside 0..the end, zoom and track height in their
// limits, and values that are not usable leave the view as it was.
TEST(project_actions, SessionRestoreClamps) {
  ProjectSandbox box;
  auto app = make_editor();
  Editor& a = *app;
  core::Project& p = a.edit.history.current();
  // Two sequences make 1 the highest valid index, so the indices 2 and 99 below must both end at
  // 1.
  p.sequences.push_back(core::Sequence::create("seq2", "Sequence 2", core::RenderTarget::create_default()));
  a.edit.sequence_end = core::Time{10, 1};
  struct Case {
    std::uint64_t seq_idx;
    core::Time playhead;
    float pps, track_height;
    std::size_t want_seq;
    core::Time want_playhead;
    float want_pps, want_track_height;
  };
  // Inputs first, then the expected results. A playhead of 11 becomes the end, 10, and one of -1
  // becomes 0, while 10 itself is allowed. A zoom of 0.01 is raised to the minimum, but -5 and NAN
  // are ignored rather than clamped, so the last row keeps 100 and 72.
  const Case cases[] = {
      {1, core::Time{4, 1}, 250.0f, 80.0f, 1, core::Time{4, 1}, 250.0f, 80.0f},
      {2, core::Time{11, 1}, 9000.0f, 500.0f, 1, core::Time{10, 1}, kMaxPixelsPerSecond, kMaxTrackHeight},
      {99, core::Time{-1, 1}, 0.01f, 1.0f, 1, core::Time::ZERO, kMinPixelsPerSecond, kMinTrackHeight},
      {0, core::Time{10, 1}, -5.0f, NAN, 0, core::Time{10, 1}, 100.0f, 72.0f},  // the view as it was
  };
  for (const Case& c : cases) {
    // Set again for each case, because the editor is shared and the last row expects exactly these
    // values to survive.
    a.view.timeline.pixels_per_second = 100.0f;
    a.view.timeline.track_height = 72.0f;
    SessionState s;
    s.seq_idx = c.seq_idx;
    s.playhead = c.playhead;
    s.pixels_per_second = c.pps;
    s.track_height = c.track_height;
    apply_session_state(a.edit, a.document, a.view, s);
    EXPECT_EQ(a.edit.active_sequence, c.want_seq) << c.seq_idx;
    EXPECT_EQ(a.edit.playhead, c.want_playhead) << c.seq_idx;
    EXPECT_EQ(a.view.timeline.pixels_per_second, c.want_pps) << c.seq_idx;
    EXPECT_EQ(a.view.timeline.track_height, c.want_track_height) << c.seq_idx;
  }
}

TEST(project_actions, RecoverOutcomes) {
  ProjectSandbox box;
  auto app = make_editor();
  Editor& a = *app;
  const fs::path rdir = settings::recovery_dir();
  core::Project p = a.project();
  p.name = "recovered";
  ASSERT_TRUE(write_recovery_snapshot(rdir, "untitled-1-2", std::nullopt, p.to_json()));
  // Written without a "broken.json" beside it; the scan still lists it, and its content is judged
  // only when it is recovered.
  write_file(rdir / "broken.quarn.autosave", "{not json");
  a.jobs.recoverable = scan_recovery_dir(rdir);
  ASSERT_EQ(a.jobs.recoverable.size(), 2u);
  // The scan's order is not relied on, so the good snapshot is picked by its key. It is a copy,
  // which outlives the list that the recovery empties.
  RecoverableSnapshot good = a.jobs.recoverable[0].key == "broken" ? a.jobs.recoverable[1] : a.jobs.recoverable[0];
  recover_session(a, good);
  EXPECT_EQ(a.edit.status_line, "Recovered unsaved work in an unsaved project from the previous session");
  EXPECT_EQ(a.project().name, "recovered");
  // Recovered work is not in any project file yet, so it must count as unsaved.
  EXPECT_TRUE(a.edit.dirty);
  EXPECT_FALSE(a.document.project_path);
  EXPECT_TRUE(a.jobs.recoverable.empty());

  // Put back by hand, as the successful recovery cleared the list.
  a.jobs.recoverable = {RecoverableSnapshot{"broken", rdir / "broken.quarn.autosave", std::nullopt, {}}};
  recover_session(a, a.jobs.recoverable[0]);
  EXPECT_TRUE(a.edit.status_line.starts_with("Could not recover: ")) << a.edit.status_line;
  // A failed recovery keeps the project that was open, and the offer is dropped all the same.
  EXPECT_EQ(a.project().name, "recovered");
  EXPECT_TRUE(a.jobs.recoverable.empty());
}

// A snapshot recovered from another run's untitled project keeps that run's key;
// once its work is saved, neither a scan nor the next start offers it again.
TEST(project_actions, RecoveredUntitledWorkIsNotOfferedAgainOnceSaved) {
  ProjectSandbox box;
  const fs::path rdir = settings::recovery_dir();
  {
    auto app = make_editor();
    core::Project p = app->project();
    p.name = "earlier";
    ASSERT_TRUE(write_recovery_snapshot(rdir, "untitled-1-2", std::nullopt, p.to_json()));
  }
  auto app = make_editor();
  Editor& a = *app;
  // Nothing here filled the list: the new editor scanned the recovery folder while it was made.
  ASSERT_EQ(a.jobs.recoverable.size(), 1u);
  recover_session(a, a.jobs.recoverable[0]);
  ASSERT_EQ(a.project().name, "earlier");
  // The work now lies under two keys, "untitled-1-2" and this run's own, and the save below has to
  // remove both.
  ASSERT_TRUE(write_recovery_snapshot(a.edit, a.document));  // the autosave of this run's untitled key
  save_project_file(a.edit, a.document, a.view, box.docs / "earlier.quarn");
  EXPECT_FALSE(a.edit.dirty);
  EXPECT_FALSE(fs::exists(recovery_file("untitled-1-2")));
  EXPECT_FALSE(fs::exists(rdir / "untitled-1-2.json"));
  EXPECT_FALSE(fs::exists(recovery_file(untitled_snapshot_key())));
  EXPECT_TRUE(scan_recovery_dir(rdir).empty());
  // A further editor plays the next start, which scans the folder afresh.
  EXPECT_TRUE(make_editor()->jobs.recoverable.empty());
}

TEST(project_actions, CacheFolderOperations) {
  ProjectSandbox box;
  // With the variable gone, the cache root can follow the folder chosen below.
  unsetenv("QUARN_CACHE_DIR");
  auto app = make_editor();
  Editor& a = *app;
  const fs::path target = box.root / "elsewhere";
  change_cache_dir(a, target);
  EXPECT_EQ(settings::cache_root(), target / "quarn-cache");
  // Choosing the cache folder itself must not nest a second "quarn-cache" inside it; it is
  // recognised as the current place.
  change_cache_dir(a, target / "quarn-cache");
  EXPECT_EQ(settings::cache_root(), target / "quarn-cache");
  EXPECT_EQ(a.edit.status_line, "Cache is already at " + (target / "quarn-cache").string());

  const fs::path root = settings::cache_root();
  fs::create_directories(root);
  { std::ofstream(root / "0123456789abcdef-clip.pcm") << std::string(2'000'000, 'x'); }
  { std::ofstream(root / "0123456789abcdef-clip.analysis") << std::string(499'999, 'y'); }
  { std::ofstream(root / "keep-me.txt") << "foreign"; }
  // 2,000,000 + 499,999 bytes; the foreign text file is not counted.
  EXPECT_EQ(measure_cache_usage(), 2'499'999u);
  clear_cache(a);
  // 2.499999 MB shows as 2 whether it is cut off or rounded to the nearest.
  EXPECT_EQ(a.edit.status_line, "Cleared 2 MB of cache");
  EXPECT_FALSE(fs::exists(root / "0123456789abcdef-clip.pcm"));
  EXPECT_TRUE(fs::exists(root / "keep-me.txt"));
  // The foreign file is still there, yet there is nothing left to clear.
  clear_cache(a);
  EXPECT_EQ(a.edit.status_line, "Cleared 0 MB of cache");
}

}  // namespace
}  // namespace quarn::ui
