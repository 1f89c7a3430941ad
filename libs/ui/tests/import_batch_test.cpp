// Import batches on the editor model (no GL context) with the real ingest worker and media
// made by the ffmpeg program: folder walks, id allocation, closing texts, a worker
// whose probe throws, and where the results land on the lanes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/settings/paths.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/document_helpers.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/file_drop.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/recovery.hpp"
#include "quarn/ui/project/actions.hpp"
#include "quarn/ui/testing/headless_app.hpp"
#include "support/files.hpp"
#include "support/media_files.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;

using fixtures::write_file;

// A fatal assertion in here returns from make() alone, not from the test that called it. If ffmpeg
// can't build a file, the test runs on without it, so later failures may follow from this one.
void make(const std::vector<std::string>& args) {
  auto made = test::make_media(args);
  ASSERT_TRUE(made.has_value()) << made.error().message();
}

using fixtures::make_video_with_sound;

// Answers of the worker reach the project on the test's own thread, inside poll_ingest_channel().
// A test therefore has to poll, usually through drain(), before it looks at the bin, the lanes or
// the closing text.
class ImportBatches : public ::testing::Test {
 protected:
  // The roots are redirected before the editor is created, so that paths it looks up on the way
  // already resolve under the scratch directory. After a fatal failure here gtest skips the test
  // body, which would otherwise use a null app.
  void SetUp() override {
    quarn::ui::testing::use_roots_under(dir.path());
    fs::create_directories(media);
    app = Editor::create(std::nullopt);
    ASSERT_NE(app, nullptr);
  }

  // Polls like the frame loop until every batch is closed.
  void drain() {
    // The deadline turns a worker that stops answering into a failed test instead of a hang;
    // steady_clock keeps changes of the system time out of the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!app->jobs.ingest.batches.empty() && std::chrono::steady_clock::now() < until) {
      poll_ingest_channel(*app);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app->jobs.ingest.batches.empty()) << "a batch never closed";
  }

  // Both accessors read the live project. The reference and the clip pointers point into the
  // current document, which an import or a project switch may change or replace, so fetch them
  // again afterwards. A wrong index throws through at().
  const core::Sequence& seq() const { return app->project().sequences.at(app->edit.active_sequence); }
  std::vector<const core::Clip*> clips_of(std::size_t track) const {
    std::vector<const core::Clip*> out;
    for (const auto& c : seq().tracks.at(track).clips) out.push_back(&c);
    return out;
  }

  // The order of these members matters: media is built from dir, and destruction runs in reverse,
  // so the editor goes before the directory its files lie in.
  test::ScratchDir dir{"import-batches"};
  fs::path media = dir.path() / "media";
  std::unique_ptr<Editor> app;
};

TEST_F(ImportBatches, MixedBatchAnswersInOrderAndClosesWithOneText) {
  make_video_with_sound(media / "a.mp4");
  make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", media / "b.wav"});
  make({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", media / "c.png"});
  // The name has a known extension but the content is text, so the file is accepted into the
  // batch, counts among the 4 sent, and fails later in the probe.
  write_file(media / "d.mp4", "this is not a video\n");
  auto started = start_import_batch(app->edit, app->media, app->jobs,
                                    {media / "a.mp4", media / "b.wav", media / "c.png", media / "d.mp4"},
                                    ImportPlacement::bin_only());
  ASSERT_TRUE(started.has_value()) << started.error().message();
  EXPECT_EQ(*started, 4u);
  EXPECT_EQ(app->edit.status_line, "Importing 4 file(s)\u2026");
  drain();
  // The failure text names the canonical path, which can differ from media / "d.mp4" when a
  // symlink lies on the way to the scratch directory.
  const std::string bad = fs::canonical(media / "d.mp4").string();
  // Just the start is compared, since what follows the last colon is the probe's own wording.
  EXPECT_TRUE(
      app->edit.status_line.starts_with("Imported 3 file(s), 1 failed: " + bad + ": Could not read media metadata: "))
      << app->edit.status_line;
  // Ids come from the file stem, so a.mp4 becomes "a". The failed file leaves no item, and
  // pending_ids below must not keep an id reserved for it.
  const auto& bin = app->project().media_bin.items;
  ASSERT_TRUE(bin.contains("a") && bin.contains("b") && bin.contains("c"));
  EXPECT_FALSE(bin.contains("d"));
  EXPECT_TRUE(bin.at("a").has_video && bin.at("a").has_audio);
  EXPECT_TRUE(!bin.at("b").has_video && bin.at("b").has_audio);
  EXPECT_EQ(bin.at("c").kind, core::MediaKind::Still);
  // A still has no length of its own; it enters the bin with 5/1 = 5 s.
  EXPECT_EQ(bin.at("c").duration, core::Time::create(5, 1));
  EXPECT_EQ(app->media.picture_sizes.at("c"), (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
  EXPECT_EQ(app->media.picture_sizes.at("a"), (std::pair<std::uint32_t, std::uint32_t>{160, 120}));
  EXPECT_TRUE(app->media.pcm.contains("a") && app->media.pcm.contains("b"));
  EXPECT_TRUE(app->media.waveforms.contains("b"));
  EXPECT_TRUE(app->jobs.ingest.pending_ids.empty());
  EXPECT_TRUE(seq().tracks.at(0).clips.empty());  // bin only

  // The same file again is known: its id is kept, no new one is made.
  ASSERT_TRUE(
      start_import_batch(app->edit, app->media, app->jobs, {media / "b.wav"}, ImportPlacement::bin_only()).has_value());
  drain();
  EXPECT_EQ(app->edit.status_line, "Imported 1 file(s)");
  EXPECT_EQ(app->project().media_bin.items.size(), 3u);
}

// Stills are drawn like any layer: placing one reports the import or the insertion
// and nothing more.
TEST_F(ImportBatches, PlacingAStillReportsOnlyThePlacement) {
  make({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", media / "still.png"});
  make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", media / "tone.wav"});
  struct Case {
    fs::path file;
    ImportPlacement placement;
    std::string status;
  };
  // The rows run in order on one editor. The still comes in twice, first as a new file and then as
  // one the bin already knows, so the last row also covers placing a known item.
  const Case cases[] = {
      {media / "still.png", ImportPlacement::bin_only(), "Imported 1 file(s)"},
      {media / "tone.wav", ImportPlacement::append(), "Imported 1 file(s)"},
      {media / "still.png", ImportPlacement::append(), "Imported 1 file(s)"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(start_import_batch(app->edit, app->media, app->jobs, {c.file}, c.placement).has_value());
    // Drained for each row because there is a single status line, which the next batch overwrites.
    drain();
    EXPECT_EQ(app->edit.status_line, c.status) << c.file;
  }
  // Placing from the bin goes by id and needs no worker, so the status is read at once. The
  // appended tone and still take 1 s + 5 s, and the still placed at 20 s ends at 25 s, so neither
  // insertion meets a clip already there.
  place_bin_item_on_timeline(app->edit, "still", core::Time::create(20, 1));
  EXPECT_EQ(app->edit.status_line, "Inserted clip 'still' onto timeline");
  place_bin_item_on_timeline(app->edit, "tone", core::Time::create(30, 1));
  EXPECT_EQ(app->edit.status_line, "Inserted clip 'tone' onto timeline");
}

TEST_F(ImportBatches, StillsAreProbedFromTheirHeaderByTheirExtension) {
  const fs::path png = media / "probe.png";
  make({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=1", "-frames:v", "1", png});
  const fs::path huge = media / "huge.png";
  // monob stores one bit per pixel: 12000 x 12000 = 144 million pixels are 18 MB raw, so the
  // picture is too large by its dimensions without being heavy to make.
  make({"-f", "lavfi", "-i", "color=c=black:s=12000x12000", "-frames:v", "1", "-pix_fmt", "monob", huge});
  const fs::path renamed = media / "png.jpg";
  // PNG bytes under a .jpg name: the refusal "not a JPEG file" shows that the extension picks the
  // reader, not the content.
  fs::copy_file(png, renamed);
  IngestRequest request;
  // The request is filled in by hand and the probe is called directly on the test's thread; no
  // channel or worker takes part.
  request.still = true;
  request.path = png;
  const ProbeOutcome ok = probe_media_job(request);
  // gtest evaluates the streamed text only when the assertion fails, so std::get<ProbeFailure>
  // isn't reached while the outcome holds a ProbeInfo, where it would throw.
  ASSERT_TRUE(std::holds_alternative<ProbeInfo>(ok)) << std::get<ProbeFailure>(ok).text;
  EXPECT_EQ(std::get<ProbeInfo>(ok).dimensions, (std::pair<std::uint32_t, std::uint32_t>{96, 54}));
  EXPECT_EQ(std::get<ProbeInfo>(ok).duration, core::Time::create(5, 1));
  // FFmpeg's probe would take both of these; the image probe refuses them.
  request.path = huge;
  EXPECT_EQ(std::get<ProbeFailure>(probe_media_job(request)).text,
            "image " + huge.string() +
                " is 12000x12000, which is more than Quarn can decode. Scale it down and import it again.");
  request.path = renamed;
  EXPECT_EQ(std::get<ProbeFailure>(probe_media_job(request)).text,
            "could not read image " + renamed.string() + ": not a JPEG file");
}

TEST_F(ImportBatches, AThrowingProbeFailsItsFileAndTheWorkerGoesOn) {
  make_video_with_sound(media / "ok.mp4");
  make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", media / "boom.wav"});
  // The hook throws for one file name and passes other files to the real probe, so the second
  // import can succeed with the same hook in place.
  app->jobs.ingest.probe = [](const IngestRequest& r) -> ProbeOutcome {
    if (r.path.filename() == "boom.wav") throw std::runtime_error("probe blew up");
    return probe_media_job(r);
  };
  // value_or(0) turns a refused start into 0, which fails the comparison with 1 without reading a
  // value that isn't there.
  ASSERT_EQ(start_import_batch(app->edit, app->media, app->jobs, {media / "boom.wav"}, ImportPlacement::bin_only())
                .value_or(0),
            1u);
  drain();
  // The exception's what() text takes the place of the probe's message behind the usual prefix, so
  // the batch closes like one with an ordinary failure.
  EXPECT_EQ(app->edit.status_line, "Import failed for 1 file(s): " + fs::canonical(media / "boom.wav").string() +
                                       ": Could not read media metadata: probe blew up");
  ASSERT_EQ(
      start_import_batch(app->edit, app->media, app->jobs, {media / "ok.mp4"}, ImportPlacement::bin_only()).value_or(0),
      1u);
  drain();
  EXPECT_EQ(app->edit.status_line, "Imported 1 file(s)");
}

// The worker reads whole files (frame indexes, sound analysis) behind the window's own
// work: ten steps nicer than the thread that started it, as strips and stills are.
TEST_F(ImportBatches, TheWorkerRunsBehindTheWindow) {
  make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", media / "s.wav"});
  // On Linux the nice value belongs to the thread, and getpriority() accepts a thread id here, so
  // window and worker can be read apart within one process.
  const int window = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  // Atomic because the worker writes it and the test reads it. It starts at the window's value, so
  // a hook that didn't run fails the comparison below, unless the window is at 19 already.
  std::atomic<int> worker{window};
  app->jobs.ingest.probe = [&worker](const IngestRequest& r) {
    worker = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return probe_media_job(r);
  };
  ASSERT_EQ(
      start_import_batch(app->edit, app->media, app->jobs, {media / "s.wav"}, ImportPlacement::bin_only()).value_or(0),
      1u);
  drain();
  EXPECT_EQ(app->edit.status_line, "Imported 1 file(s)");
  // Linux stops at nice 19, so the sum is capped: a window at 0 gives 10, one at 12 gives 19 and
  // not 22.
  EXPECT_EQ(worker.load(), std::min(window + 10, 19));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))), window) << "the window's own";
}

TEST_F(ImportBatches, AVanishedWorkerClosesEveryOpenBatch) {
  make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", media / "s.wav"});
  // The worker ends at once: every sender but ours is gone and ours is dropped below.
  ASSERT_EQ(
      start_import_batch(app->edit, app->media, app->jobs, {media / "s.wav"}, ImportPlacement::bin_only()).value_or(0),
      1u);
  app->jobs.ingest.results->close();  // the worker can no longer answer and ends
  // An answer the old worker may already have queued goes away with the old receiver, so the
  // outcome doesn't depend on how fast that worker was.
  app->jobs.ingest.requests.reset();
  app->jobs.ingest.results.reset();
  auto fresh = log::make_channel<IngestResult>();
  // Closed before anything is sent, this channel is empty and disconnected, which is how a worker
  // that has ended looks to the poll.
  fresh.sender.close();
  app->jobs.ingest.results = std::move(fresh.receiver);
  // One poll is enough: the closed channel is noticed at once, and the file still unanswered is
  // counted as failed.
  poll_ingest_channel(*app);
  EXPECT_TRUE(app->jobs.ingest.batches.empty());
  EXPECT_EQ(app->edit.status_line, "Import failed for 1 file(s): ingest worker stopped");
  // The next send starts a fresh worker.
  ASSERT_EQ(
      start_import_batch(app->edit, app->media, app->jobs, {media / "s.wav"}, ImportPlacement::bin_only()).value_or(0),
      1u);
  drain();
  EXPECT_EQ(app->edit.status_line, "Imported 1 file(s)");
}

// The worker answers what was sent before the user replaced the project; none of it
// may land in the project that replaced it.
TEST_F(ImportBatches, NewOpenOrRecoverDuringAnImportLeavesTheNextProjectWithoutIt) {
  make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", media / "late.wav"});
  const fs::path other = dir.path() / "other.quarn";
  write_file(other, new_project_document("Other").to_json());
  const fs::path recovery = core::settings::recovery_dir();
  core::Project snapshot = new_project_document("Snapshot");
  ASSERT_TRUE(write_recovery_snapshot(recovery, "untitled-1-1", std::nullopt, snapshot.to_json()));
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"new", [&] { new_project(*app); }},
      {"open", [&] { open_project_file(*app, other); }},
      {"recover", [&] { recover_session(*app, scan_recovery_dir(recovery).at(0)); }},
  };
  for (const auto& [name, replace] : actions) {
    SCOPED_TRACE(name);
    // The gate holds the worker inside the probe until set_value(), so the project is replaced
    // before an answer can exist. If an ASSERT leaves early, destroying the promise also makes the
    // future ready, and the worker isn't left waiting.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The shared_future is captured by value: std::function needs a copyable callable, which a
    // plain std::future would prevent.
    app->jobs.ingest.probe = [gate](const IngestRequest& r) {
      gate.wait();
      return probe_media_job(r);
    };
    // append() instead of bin_only(), so that a late answer slipping through would show on the
    // lanes as well as in the bin.
    ASSERT_EQ(start_import_batch(app->edit, app->media, app->jobs, {media / "late.wav"}, ImportPlacement::append())
                  .value_or(0),
              1u);
    replace();
    // Taken after the replacement and before the late answer, to prove at the end that the answer
    // didn't overwrite this text.
    const std::string status = app->edit.status_line;
    EXPECT_TRUE(app->jobs.ingest.batches.empty());
    EXPECT_TRUE(app->jobs.ingest.pending_ids.empty());
    release.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // drain() can't serve here: batches is already empty, so it would return without polling.
    // in_flight still counts the request the worker owes and drops to 0 once its answer is taken.
    while (app->jobs.ingest.in_flight > 0 && std::chrono::steady_clock::now() < until) {
      poll_ingest_channel(*app);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(app->jobs.ingest.in_flight, 0u) << "the worker never answered";
    EXPECT_TRUE(app->project().media_bin.items.empty());
    for (const auto& track : seq().tracks) EXPECT_TRUE(track.clips.empty());
    EXPECT_FALSE(app->edit.history.can_undo());
    EXPECT_EQ(app->edit.status_line, status);
  }
  // Imports into the project now open still arrive.
  app->jobs.ingest.probe = {};
  // With the hook emptied, the real probe runs again and no gate holds the worker.
  ASSERT_EQ(
      start_import_batch(app->edit, app->media, app->jobs, {media / "late.wav"}, ImportPlacement::append()).value_or(0),
      1u);
  drain();
  EXPECT_EQ(app->edit.status_line, "Imported 1 file(s)");
  EXPECT_EQ(app->project().media_bin.items.size(), 1u);
}

TEST_F(ImportBatches, ThreeVideosAppendAsLinkedSelectedPairsOneUndoStepEach) {
  for (const char* n : {"v1", "v2", "v3"}) make_video_with_sound(media / (std::string(n) + ".mp4"));
  const auto undo_before = app->edit.history.undo_depth();
  ASSERT_TRUE(start_import_batch(app->edit, app->media, app->jobs,
                                 {media / "v1.mp4", media / "v2.mp4", media / "v3.mp4"}, ImportPlacement::append())
                  .has_value());
  drain();
  EXPECT_EQ(app->edit.status_line, "Imported 3 file(s)");
  // The files travel as one batch, yet each must be undoable alone, hence three steps.
  EXPECT_EQ(app->edit.history.undo_depth(), undo_before + 3);
  const auto video = clips_of(0);
  const auto sound = clips_of(1);
  ASSERT_EQ(video.size(), 3u);
  ASSERT_EQ(sound.size(), 3u);
  std::set<std::string> ids;
  // The expected start grows by the bin duration of the clips before it, so the pairs must lie end
  // to end. The probed duration is used because an encoded file need not last exactly as long as
  // ffmpeg was asked for.
  core::Time at;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(video[i]->timeline_start, at);
    EXPECT_EQ(sound[i]->timeline_start, at);
    ASSERT_TRUE(video[i]->link_id.has_value());
    EXPECT_EQ(video[i]->link_id, sound[i]->link_id);
    at = at + app->project().media_bin.items.at("v" + std::to_string(i + 1)).duration;
    // The six ids gathered here must equal the selection at the end: later files add to it instead
    // of replacing the earlier pairs.
    ids.insert(video[i]->id);
    ids.insert(sound[i]->id);
  }
  EXPECT_TRUE(video[0]->id.starts_with("v1-1v-")) << video[0]->id;
  EXPECT_TRUE(sound[0]->id.starts_with("v1-1a-")) << sound[0]->id;
  EXPECT_EQ(app->edit.selection, ids);
}

TEST_F(ImportBatches, LanePlacementByStreams) {
  make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", media / "w.wav"});
  make({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
        media / "mute.mp4"});
  // The WAV at 0, where the first lane is taken, lands on a new lane at gain 0.35.
  ASSERT_TRUE(start_import_batch(app->edit, app->media, app->jobs, {media / "mute.mp4"}, ImportPlacement::at_time({}))
                  .has_value());
  drain();
  // mute.mp4 fills both tracks of the first lane for 1 s, so the WAV imported at 0 next finds the
  // sound track taken.
  ASSERT_EQ(clips_of(0).size(), 1u);
  ASSERT_EQ(clips_of(1).size(), 1u);
  EXPECT_FALSE(clips_of(0)[0]->link_id.has_value());  // a video without sound: unlinked audio clip
  EXPECT_FALSE(clips_of(1)[0]->link_id.has_value());
  // Lanes are numbered from 0, so the count before the import is also the index of the lane it
  // adds, which track_in_lane() uses below.
  const std::size_t lanes = core::lane_count(seq());
  ASSERT_TRUE(start_import_batch(app->edit, app->media, app->jobs, {media / "w.wav"}, ImportPlacement::at_time({}))
                  .has_value());
  drain();
  ASSERT_EQ(core::lane_count(seq()), lanes + 1);
  const auto& new_audio = seq().tracks.at(core::track_in_lane(lanes, core::TrackKind::Audio));
  EXPECT_FLOAT_EQ(new_audio.gain, 0.35f);
  ASSERT_EQ(new_audio.clips.size(), 1u);
  // Placed again on a free existing lane, the track keeps its gain.
  ASSERT_TRUE(start_import_batch(app->edit, app->media, app->jobs, {media / "w.wav"},
                                 ImportPlacement::at_time(core::Time::create(10, 1)))
                  .has_value());
  drain();
  // The clip from mute.mp4 ends at 1 s, so at 10 s track 1 is free and takes the WAV as its second
  // clip. The 0.35 applies to a lane the import creates, not to one it finds.
  EXPECT_FLOAT_EQ(seq().tracks.at(1).gain, 1.0f);
  EXPECT_EQ(clips_of(1).size(), 2u);
  // Bin only: an undo step, no clip, the selection left alone.
  const auto undo_before = app->edit.history.undo_depth();
  const auto selection = app->edit.selection;
  const std::size_t clip_count = core::all_clip_ids(seq()).size();
  make_video_with_sound(media / "bin.mp4");
  ASSERT_TRUE(start_import_batch(app->edit, app->media, app->jobs, {media / "bin.mp4"}, ImportPlacement::bin_only())
                  .has_value());
  drain();
  EXPECT_EQ(app->edit.history.undo_depth(), undo_before + 1);
  EXPECT_EQ(core::all_clip_ids(seq()).size(), clip_count);
  EXPECT_EQ(app->edit.selection, selection);
}

TEST_F(ImportBatches, WindowDropsSayWhyNothingCameInOrLandWhereTheyFell) {
  write_file(media / "a.txt", "x");
  write_file(media / "b.txt", "x");
  make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", media / "drop.wav"});
  // No frame is drawn in this test, so the geometry the pointer is checked against is set by hand.
  // With these values x = 440 gives (440 - 140) / 100 = 3 s.
  app->view.media_bin_rect = ScreenRect{{0, 0}, {100, 100}};
  app->view.timeline_rect = ScreenRect{{0, 200}, {1000, 400}};
  app->view.timeline.header_width = 140;
  app->view.timeline.pixels_per_second = 100;
  app->view.timeline.scroll_x = 0;
  const auto depth = app->edit.history.undo_depth();
  handle_file_drop(*app, {media / "a.txt", media / "b.txt"}, PointerPos{500, 300});
  EXPECT_EQ(app->edit.status_line, "Cannot import: a.txt, b.txt are not a format quarn reads");
  EXPECT_TRUE(app->jobs.ingest.batches.empty());
  EXPECT_EQ(app->edit.history.undo_depth(), depth);

  // Over the media bin: the bin only.
  handle_file_drop(*app, {media / "drop.wav"}, PointerPos{50, 50});
  drain();
  EXPECT_TRUE(app->project().media_bin.items.contains("drop"));
  EXPECT_TRUE(clips_of(1).empty());
  // Over the timeline, 3 s right of the headers: from 3 s on.
  handle_file_drop(*app, {media / "drop.wav"}, PointerPos{440, 300});
  drain();
  ASSERT_EQ(clips_of(1).size(), 1u);
  EXPECT_EQ(clips_of(1)[0]->timeline_start, core::Time::create(3, 1));
}

// Placement never writes onto a locked track: the item goes to the first lane whose
// tracks of its kinds are all unlocked and free, else to a new lane; a still skips
// locked video tracks.
TEST(LanePlacement, LockedTracksAreSkipped) {
  struct Case {
    const char* name;
    bool has_video, has_audio;
    core::MediaKind kind;
    std::vector<std::size_t> locked;  // track indices of the two lanes (v0 a0 v1 a1)
    std::vector<std::size_t> tracks;  // where its clips land
  };
  // With tracks 0 and 3 locked, each lane lacks one half of the pair, so a new lane brings tracks
  // 4 and 5. Sound alone ignores a lock on track 0, since it has no picture to put there.
  const Case cases[] = {
      {"video lane 0 locked", true, true, core::MediaKind::Timed, {0}, {2, 3}},
      {"audio lane 0 locked", true, true, core::MediaKind::Timed, {1}, {2, 3}},
      {"sound alone, audio lane 0 locked", false, true, core::MediaKind::Timed, {1}, {3}},
      {"sound alone, video lane 0 locked", false, true, core::MediaKind::Timed, {0}, {1}},
      {"both lanes locked", true, true, core::MediaKind::Timed, {0, 3}, {4, 5}},
      {"nothing locked", true, true, core::MediaKind::Timed, {}, {0, 1}},
      {"still, video lane 0 locked", true, false, core::MediaKind::Still, {0}, {2}},
  };
  for (const Case& c : cases) {
    core::Sequence seq = core::Sequence::create("seq1", "Sequence 1", core::RenderTarget::create_default());
    // Cleared first, so that the two appended lanes get exactly the indices the table counts in.
    seq.tracks.clear();
    core::append_lane(seq);
    core::append_lane(seq);
    for (std::size_t t : c.locked) seq.tracks[t].locked = true;
    const core::MediaItem item{
        .id = "m1", .duration = core::Time{2, 1}, .has_video = c.has_video, .has_audio = c.has_audio, .kind = c.kind};
    std::vector<std::string> ids;
    (void)place_media_on_lanes(seq, item, core::Time::ZERO, 0.35f, ids);
    std::vector<std::size_t> landed;
    // The size is read after the placement, as a new lane makes the list longer than four tracks.
    for (std::size_t t = 0; t < seq.tracks.size(); ++t) {
      if (!seq.tracks[t].clips.empty()) landed.push_back(t);
      if (seq.tracks[t].locked) EXPECT_TRUE(seq.tracks[t].clips.empty()) << c.name;
    }
    EXPECT_EQ(landed, c.tracks) << c.name;
    EXPECT_EQ(ids.size(), c.tracks.size()) << c.name;
  }
}

TEST(ImportPaths, FolderWalkKindsAndIds) {
  test::ScratchDir dir{"import-walk"};
  const fs::path root = dir.path() / "tree";
  fs::create_directories(root / "sub" / "deeper");
  fs::create_directories(root / ".hidden");
  for (const char* f :
       {"CLIP.MP4", "x.mp4.txt", ".secret.mp4", "noext", "sub/a.wav", "sub/deeper/b.png", ".hidden/c.mp4", "sub/a.mp4"})
    write_file(root / f, "x");
  // The link leads back to the root. A walk following it would find the same files again under
  // longer paths, and the exact comparison below would fail.
  fs::create_directory_symlink(root, root / "sub" / "loop");
  // CLIP.MP4 is reached both through the folder and by name and must come out once; the missing
  // path is dropped without an error.
  const auto got = expand_import_paths({root, root / "CLIP.MP4", dir.path() / "missing.mp4"});
  const std::vector<fs::path> want = {root / "CLIP.MP4", root / "sub" / "a.mp4", root / "sub" / "a.wav",
                                      root / "sub" / "deeper" / "b.png"};
  EXPECT_EQ(got, want);

  struct Case {
    const char* path;
    std::optional<core::MediaKind> kind;
  };
  // The last extension alone decides, in either case: "mp4" is a bare name, "a." has an empty
  // extension, and the dot in dir.d belongs to the folder.
  for (const Case& c : {Case{"a.MKV", core::MediaKind::Timed}, Case{"a.Jpeg", core::MediaKind::Still},
                        Case{"a.mp4.txt", std::nullopt}, Case{"mp4", std::nullopt}, Case{"a.", std::nullopt},
                        Case{"a.alac", core::MediaKind::Timed}, Case{"dir.d/file", std::nullopt}})
    EXPECT_EQ(media_kind_for_path(c.path), c.kind) << c.path;

  std::set<std::string> taken;
  const auto is_taken = [&](const std::string& id) { return taken.contains(id); };
  const fs::path p1 = "/media/one/a.mp4", p2 = "/media/two/a.wav";
  taken.insert(allocate_media_id(p1, is_taken));
  const std::string second = allocate_media_id(p2, is_taken);
  taken.insert(second);
  // A std::set is sorted and "a" comes before longer strings starting with it, so begin() is the
  // first id.
  EXPECT_EQ(*taken.begin(), "a");
  // The mask keeps the low 24 bits of the path's hash, which fit six hex digits; 06x pads with
  // zeros to a fixed length. The suffix depends on the path, not on the order of imports.
  const auto low = platform::fnv1a64(p2.native()) & 0xffffffu;
  EXPECT_EQ(second, fmt::format("a-{:06x}", low));
  // The same path again finds both "a" and the hashed id taken, so a counter starting at 2 follows
  // the hash.
  taken.insert(allocate_media_id(p2, is_taken));
  EXPECT_TRUE(taken.contains(second + "-2"));
}

TEST(ImportPaths, DropTextsAndStoredNames) {
  test::ScratchDir dir{"import-drop"};
  write_file(dir.path() / "a.txt", "x");
  write_file(dir.path() / "b.txt", "x");
  fs::create_directory(dir.path() / "empty");
  struct Case {
    std::vector<fs::path> paths;
    std::string text;
  };
  // Files of other formats and an empty folder share one reason; a path that is gone has its own,
  // which comes first, with a semicolon between them.
  const std::vector<Case> cases = {
      {{}, "That drop carried no files"},
      {{dir.path() / "a.txt", dir.path() / "b.txt"}, "Cannot import: a.txt, b.txt are not a format quarn reads"},
      {{dir.path() / "gone.mp4", dir.path() / "a.txt", dir.path() / "empty"},
       "Cannot import: gone.mp4 is no longer at that location; a.txt, empty are not a format quarn reads"},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_status_text(c.paths), c.text);

  struct Name {
    const char* stored;
    const char* name;
  };
  // Both slash kinds separate, even mixed in one path, so names stored with backslashes are cut
  // correctly on Linux too. A path ending in "." or ".." has no file name and yields an empty
  // text.
  for (const Name& n : {Name{"C:\\Media\\clip.mp4", "clip.mp4"}, Name{"/home/u/clip.mp4", "clip.mp4"},
                        Name{"D:\\shots/mixed\\take 2.mov", "take 2.mov"}, Name{"/home/u/..", ""},
                        Name{"C:\\Media\\.", ""}, Name{"bare.wav", "bare.wav"}})
    EXPECT_EQ(stored_file_name(n.stored), n.name) << n.stored;
  core::MediaItem item;
  item.file_path = "C:\\Media\\Interview \xC3\xA9t\xC3\xA9.mp4";
  EXPECT_EQ(media_display_name(item), "Interview \xC3\xA9t\xC3\xA9.mp4");
  item.file_path = "/x/..";
  // Where no file name can be cut out, the whole stored path is shown, so the item doesn't end up
  // with an empty label.
  EXPECT_EQ(media_display_name(item), "/x/..");
}

}  // namespace
}  // namespace quarn::ui
