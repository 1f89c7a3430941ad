// The editor model with no GL context: start-up, a shortcut, a transport step, the
// recovery timer and an import placement driven on it; the one edit path and what
// follows every edit; a stored sequence index out of range. One test checks that a
// document change on the App itself prunes the decoder's pictures.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/gpu/gpu.hpp"
#include "quarn/platform/desktop/file_dialogs.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/clip_queries.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/start_export.hpp"
#include "quarn/ui/panes/export/export_pane.hpp"
#include "quarn/ui/panes/inspector/inspector_pane.hpp"
#include "quarn/ui/project/actions.hpp"
#include "quarn/ui/project/session_file.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/eventually.hpp"
#include "support/media_files.hpp"
#include "support/pane_harness.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using core::ShortcutAction;
using core::Time;
using Clock = std::chrono::steady_clock;

// Counts what the edit path hands the audio output.
class PlanCountingOutput : public AudioOutputPort {
 public:
  void play() override {}
  void pause() override {}
  void seek(std::uint64_t) override {}
  [[nodiscard]] bool is_active() const override { return false; }
  [[nodiscard]] AudioOutputStats stats() const override { return {}; }
  [[nodiscard]] std::uint64_t channels() const override { return 2; }
  void install_mix_plan(std::shared_ptr<audio::MixPlan> plan) override {
    ++plans;
    last = std::move(plan);
  }
  void install_buffers(std::shared_ptr<const audio::AudioBufferMap>) override {}

  int plans = 0;
  std::shared_ptr<audio::MixPlan> last;
};

using fixtures::eventually;
using fixtures::make_video_with_sound;

core::KeyInput key(core::Key k) {
  core::KeyInput in;
  in.events.push_back(core::KeyEvent{.key = k});
  return in;
}

class EditorModel : public ::testing::Test {
 protected:
  void SetUp() override {
    quarn::ui::testing::use_roots_under(dir.path());
    editor = Editor::create(std::nullopt);
    auto port = std::make_unique<PlanCountingOutput>();
    output = port.get();
    editor->audio_output = std::move(port);
    editor->transport.now_fn = [at = now] { return *at; };
    editor->transport.clock = *now;
    editor->jobs.last_recovery_snapshot = *now;
  }

  // One 10 s media clip on the first video track, committed through the edit path.
  void add_clip(Time start) {
    commit_sequence_edit(editor->edit, [&](core::Sequence& seq) {
      seq.tracks[0].clips.mut().push_back(
          core::Clip::create("c" + std::to_string(seq.tracks[0].clips.size()), "m1", Time{0, 1}, Time{10, 1}, start));
    });
  }

  test::ScratchDir dir{"editor-model"};
  std::shared_ptr<Clock::time_point> now =
      std::make_shared<Clock::time_point>(Clock::time_point{} + std::chrono::hours(1));
  std::unique_ptr<Editor> editor;
  PlanCountingOutput* output = nullptr;
};

// Under ctest the tests without the gui label run with EGL's vendor list pointed at
// nothing (libs/ui/CMakeLists.txt), so there any use of GL would fail: the model
// starts, edits, imports and writes its recovery snapshot all the same.
TEST_F(EditorModel, RunsAShortcutATransportStepRecoveryAndAnImportWithoutGl) {
  if (std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES") != nullptr) {
    EXPECT_FALSE(gpu::Device::create_headless().has_value()) << "EGL was meant to be withheld here";
  }
  ASSERT_NE(editor->active_sequence(), nullptr);
  EXPECT_EQ(editor->active_sequence()->id, "seq1");

  // An import placed on the lanes, through the real ingest worker.
  const fs::path media = dir.path() / "a.mp4";
  make_video_with_sound(media);
  ASSERT_TRUE(
      start_import_batch(editor->edit, editor->media, editor->jobs, {media}, ImportPlacement::append()).has_value());
  ASSERT_TRUE(eventually([&] {
    poll_ingest_channel(*editor);
    return editor->jobs.ingest.batches.empty();
  }));
  const core::Sequence& seq = *editor->active_sequence();
  ASSERT_EQ(seq.tracks[0].clips.size(), 1u);
  ASSERT_EQ(seq.tracks[1].clips.size(), 1u);
  EXPECT_EQ(seq.tracks[0].clips[0].link_id, seq.tracks[1].clips[0].link_id);
  EXPECT_EQ(editor->edit.sequence_end, core::end_time(seq));
  EXPECT_GT(editor->edit.sequence_end, Time{});
  EXPECT_TRUE(editor->edit.dirty);
  EXPECT_GE(output->plans, 1);
  EXPECT_EQ(editor->edit.selection.size(), 2u);

  // A transport step by its key, then the split by its key: one undo step.
  const core::FrameRate fps = seq.target.fps;
  run_shortcuts(*editor, key(core::Key::ArrowRight), false);
  EXPECT_EQ(editor->edit.playhead, Time::create(fps.den, fps.num));
  const std::size_t depth = editor->edit.history.undo_depth();
  const int plans = output->plans;
  run_shortcuts(*editor, key(core::Key::S), false);
  EXPECT_EQ(editor->edit.history.undo_depth(), depth + 1);
  EXPECT_EQ(editor->active_sequence()->tracks[0].clips.size(), 2u);
  EXPECT_EQ(output->plans, plans + 1);

  // The recovery timer writes the dirty document after 30 s; a later start finds it.
  write_due_recovery_snapshot(*editor);
  const fs::path snapshot = core::settings::recovery_dir() / (untitled_snapshot_key() + ".quarn.autosave");
  EXPECT_FALSE(fs::exists(snapshot));
  *now += std::chrono::seconds(30);
  write_due_recovery_snapshot(*editor);
  ASSERT_TRUE(fs::exists(snapshot));
  auto later = Editor::create(std::nullopt);
  ASSERT_EQ(later->jobs.recoverable.size(), 1u);
  recover_session(*later, later->jobs.recoverable[0]);
  ASSERT_NE(later->active_sequence(), nullptr);
  EXPECT_EQ(later->active_sequence()->tracks[0].clips.size(), 2u);
  EXPECT_EQ(later->edit.sequence_end, editor->edit.sequence_end);
  EXPECT_TRUE(later->edit.dirty);
}

// Every road into the document ends the same way: dirty, silence results dropped,
// the end time and the mix plan rebuilt.
TEST_F(EditorModel, EveryEditRunsTheSameFollowUp) {
  add_clip(Time{0, 1});
  struct Case {
    const char* name;
    std::function<void(Editor&)> edit;
    Time end;
  };
  const auto longer = [](core::Project& p) {
    p.sequences[0].tracks[0].clips.mut()[0] =
        core::Clip::create("c0", "m1", Time{0, 1}, Time{12, 1}, p.sequences[0].tracks[0].clips[0].timeline_start);
  };
  const Case cases[] = {
      {"commit",
       [](Editor& e) {
         core::Project next = e.project();
         core::commit_edit(e.edit, std::move(next));
       },
       Time{10, 1}},
      {"sequence",
       [](Editor& e) {
         commit_sequence_edit(e.edit, [](core::Sequence& s) {
           s.tracks[0].clips.mut()[0].timeline_start = Time{2, 1};
         });
       },
       Time{12, 1}},
      {"gesture commit", [&](Editor& e) { apply_gesture_edit(e.edit, GestureStep::Commit, longer); }, Time{14, 1}},
      {"gesture in place",
       [](Editor& e) {
         apply_gesture_edit(e.edit, GestureStep::InPlace, [](core::Project& p) {
           p.sequences[0].tracks[0].clips.mut()[0].timeline_start = Time{3, 1};
         });
       },
       Time{15, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor->edit.dirty = false;
    editor->analysis.silence_ranges = {core::TimeRange::from_start_end(Time{0, 1}, Time{1, 1})};
    const int plans = output->plans;
    const auto revision = editor->edit.history.revision();
    c.edit(*editor);
    EXPECT_TRUE(editor->edit.dirty);
    EXPECT_TRUE(editor->analysis.silence_ranges.empty());
    EXPECT_EQ(editor->edit.sequence_end, c.end);
    EXPECT_EQ(output->plans, plans + 1);
    EXPECT_GT(editor->edit.history.revision(), revision);
  }
  // The gesture's frames make one undo step: the in-place frame joined the commit.
  EXPECT_TRUE(undo(editor->edit));
  EXPECT_EQ(editor->edit.sequence_end, (Time{12, 1}));
}

// A shortcut's command and the drags of two panes (the Inspector's through the
// document's commands, the Export pane's through its gesture) commit on the one edit
// state: one undo step each, dirty, and every follow-up run.
TEST_F(EditorModel, ACommandAndPaneDragsCommitAlike) {
  add_clip(Time{0, 1});
  editor->edit.selection = {"c0"};
  editor->edit.playhead = Time{3, 1};
  fixtures::PaneHarness pane({460.0f, 1000.0f});
  enum class Shown { Inspector, Export } shown = Shown::Inspector;
  pane.harness.set_ui([&] {
    if (shown == Shown::Inspector)
      inspector_pane_ui(*editor, nullptr);
    else
      export_pane_ui(*editor);
  });
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<bool(const core::Sequence&)> changed;
  };
  const Case cases[] = {
      {"inspector drag",
       [&] {
         shown = Shown::Inspector;
         pane.harness.frames(2);
         pane.harness.drag("Position.x", ImVec2(40.0f, 0.0f), 10);
         pane.harness.frames(2);
       },
       [](const core::Sequence& s) {
         return s.tracks[0].clips[0].transform.value_at(Time{0, 1}).position[0] > 0.0f;
       }},
      {"export drag",
       [&] {
         shown = Shown::Export;
         pane.harness.frames(2);
         pane.harness.drag("Loudness.slider", ImVec2(-60.0f, 0.0f), 12);
         pane.harness.frames(2);
       },
       [](const core::Sequence& s) { return s.target.loudness_lufs < -14.0f; }},
      {"split shortcut", [&] { run_shortcuts(*editor, key(core::Key::S), false); },
       [](const core::Sequence& s) { return s.tracks[0].clips.size() == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor->edit.dirty = false;
    editor->analysis.silence_ranges = {core::TimeRange::from_start_end(Time{0, 1}, Time{1, 1})};
    editor->edit.sequence_end = Time{99, 1};
    const std::size_t depth = editor->edit.history.undo_depth();
    const int plans = output->plans;
    c.run();
    ASSERT_NE(editor->active_sequence(), nullptr);
    EXPECT_TRUE(c.changed(*editor->active_sequence()));
    EXPECT_EQ(editor->edit.history.undo_depth(), depth + 1);
    EXPECT_TRUE(editor->edit.dirty);
    EXPECT_TRUE(editor->analysis.silence_ranges.empty());
    EXPECT_EQ(editor->edit.sequence_end, core::end_time(*editor->active_sequence()));
    EXPECT_GT(output->plans, plans);
  }
  // Each undo takes back exactly its own step, with the follow-ups again.
  for (const Case& c : {cases[2], cases[1], cases[0]}) {
    SCOPED_TRACE(c.name);
    const int plans = output->plans;
    ASSERT_TRUE(undo(editor->edit));
    EXPECT_FALSE(c.changed(*editor->active_sequence()));
    EXPECT_EQ(output->plans, plans + 1);
  }
  EXPECT_EQ(editor->active_sequence()->tracks[0].clips.size(), 1u);
}

// A stored index past the project's sequences (a hand-edited session, a snapshot of
// another project) reaches no sequence: edits do nothing, reads see none.
TEST_F(EditorModel, AnIndexOutOfRangeReachesNoSequence) {
  add_clip(Time{0, 1});
  editor->edit.selection = {"c0"};
  editor->edit.in_point = Time{1, 1};
  editor->edit.out_point = Time{2, 1};
  editor->edit.active_sequence = 7;
  EXPECT_EQ(editor->active_sequence(), nullptr);
  const auto revision = editor->edit.history.revision();
  for (const ShortcutAction action :
       {ShortcutAction::SplitAtPlayhead, ShortcutAction::Delete, ShortcutAction::DeleteMarkedRange,
        ShortcutAction::CopyClips, ShortcutAction::PasteClips, ShortcutAction::DuplicateClips,
        ShortcutAction::AddMarker, ShortcutAction::StepFrameForward, ShortcutAction::ZoomToSelection})
    run_shortcut(*editor, action);
  place_bin_item_on_timeline(editor->edit, "m1", Time{1, 1});
  EXPECT_EQ(editor->edit.history.revision(), revision);
  EXPECT_FALSE(source_time_at_playhead(editor->edit, "m1"));
  EXPECT_TRUE(wanted_stretches(editor->project(), editor->active_sequence(), editor->media).empty());
  resync_audio(*editor);
  EXPECT_EQ(editor->edit.sequence_end, (Time{0, 1}));
  const auto dialogs = platform::make_subprocess_file_dialogs({});
  start_export(*editor, *dialogs);  // refused before any dialog opens
  EXPECT_EQ(editor->edit.status_line, "Nothing to export");
}

// A session file that names sequence 7 of a project with one opens on sequence 0.
TEST_F(EditorModel, ASessionNamingAMissingSequenceOpensOnTheFirst) {
  add_clip(Time{0, 1});
  const fs::path path = dir.path() / "one.quarn";
  save_project_file(editor->edit, editor->document, editor->view, path);
  ASSERT_TRUE(fs::exists(path));
  SessionState state;
  state.seq_idx = 7;
  state.playhead = Time{3, 1};
  write_session_state_file(core::settings::sessions_dir(), core::settings::session_key(path), state);

  auto reopened = Editor::create(std::nullopt);
  open_project_file(*reopened, path);
  EXPECT_EQ(reopened->edit.active_sequence, 0u);
  ASSERT_NE(reopened->active_sequence(), nullptr);
  EXPECT_EQ(reopened->edit.sequence_end, (Time{10, 1}));
  EXPECT_EQ(reopened->edit.playhead, (Time{3, 1}));
}

// On the App, with its decoder on the GPU's side of the frame: an edit and its undo
// let go of the pictures of media that no clip uses.
TEST(AppDecoder, ADocumentChangePrunesTheDecoder) {
  test::ScratchDir dir{"app-decoder"};
  quarn::ui::testing::use_roots_under(dir.path());
  auto app = quarn::ui::testing::make_headless_app();
  ASSERT_NE(app, nullptr);
  const fs::path media = dir.path() / "v.mp4";
  make_video_with_sound(media);
  video::AsyncFrameSource& decoder = *app->decoding.decoder;
  for (const char* id : {"kept", "gone"}) ASSERT_TRUE(decoder.open_source(id, media.string()).has_value());
  commit_sequence_edit(app->edit, [](core::Sequence& seq) {
    seq.tracks[0].clips.mut().push_back(core::Clip::create("c", "kept", Time{0, 1}, Time{1, 1}, Time{0, 1}));
  });
  const Time t = Time::create(1, 5);
  const video::FrameRequest kept{"kept", 0}, gone{"gone", 0};
  ASSERT_TRUE(eventually([&] {
    const bool both = decoder.frame_at(kept, t) && decoder.frame_at(gone, t);
    return both;
  }));

  core::Project next = app->project();
  next.name = "renamed";
  core::commit_edit(app->edit, std::move(next));
  {
    // Holding the pool keeps the worker from answering the lookups' new requests.
    auto pool = decoder.lock_pool();
    EXPECT_TRUE(decoder.frame_at(kept, t));
    EXPECT_FALSE(decoder.frame_at(gone, t));
  }
  // Undo is a document change too: the clip's media goes with it.
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(decoder.frame_at(kept, t)); }));
  ASSERT_TRUE(undo(app->edit));
  ASSERT_TRUE(undo(app->edit));
  auto pool = decoder.lock_pool();
  EXPECT_FALSE(decoder.frame_at(kept, t));
}

}  // namespace
}  // namespace quarn::ui
