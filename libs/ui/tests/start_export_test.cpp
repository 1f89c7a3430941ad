// Starting an export on the editor model (no GL context) with a stand-in save dialog and real media files:
// the extension reconciled with the target, the target change as one edit, sources
// that cannot be read and an output that is a source.
#include "quarn/ui/app/start_export.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "quarn/log/worker.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/testing/headless_app.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using core::Time;

// Each test builds a small project around a real clip, then calls start_export with a dialog that
// returns a prepared answer and records how it was asked. The outcome is read from the status
// line, the export job and the undo depth. The last test goes around the dialog: it opens the
// sources, moves them into a job and inspects that job without running it. A started export writes
// into the setup's scratch folder, so the setup waits for its worker before the folder goes.
class StandInDialogs : public platform::FileDialogs {
 public:
  // An empty answer stands for a cancelled dialog, which is a value and not an error.
  explicit StandInDialogs(std::optional<fs::path> answer) : answer_(std::move(answer)) {}
  platform::DialogChoice open_file(const std::string&, const std::vector<platform::FileFilter>&,
                                   const std::optional<fs::path>&) override {
    return std::nullopt;
  }
  platform::DialogChoices open_files(const std::string&, const std::vector<platform::FileFilter>&,
                                     const std::optional<fs::path>&) override {
    return std::vector<fs::path>{};
  }
  // Every call gives the same answer, and the start folder is ignored.
  platform::DialogChoice save_file(const std::string& title, const std::vector<platform::FileFilter>& filters,
                                   const std::optional<fs::path>&, const std::string& suggested) override {
    ++calls;
    last_title = title;
    last_filters = filters;
    last_name = suggested;
    return answer_;
  }
  platform::DialogChoice pick_folder(const std::string&, const std::optional<fs::path>&) override {
    return std::nullopt;
  }
  std::string last_title;
  // Counts save dialogs only.
  int calls = 0;
  std::vector<platform::FileFilter> last_filters;
  std::string last_name;

 private:
  std::optional<fs::path> answer_;
};

// The folder is declared first and so destroyed last, after the editor that uses it.
struct ExportSetup {
  test::ScratchDir dir;
  std::unique_ptr<Editor> app;
  fs::path source;

  // The cache and config folders are set before the editor is created. The final 1 lets each setup
  // overwrite the values of the one before.
  explicit ExportSetup(core::Container container) {
    ::setenv("QUARN_CACHE_DIR", (dir.path() / "cache").c_str(), 1);
    ::setenv("QUARN_CONFIG_DIR", (dir.path() / "config").c_str(), 1);
    source = dir.path() / "a.mp4";
    // The sine source has no end of its own, so "-t 1" limits the file to one second; the clip
    // below uses the first half of it.
    EXPECT_TRUE(
        test::make_media(test::split_args("-f lavfi -i testsrc2=size=160x90:rate=30 -f lavfi -i "
                                          "sine=sample_rate=48000 -t 1 -pix_fmt yuv420p -c:v libx264 " +
                                          source.string())));
    app = Editor::create(std::nullopt);
    EXPECT_NE(app, nullptr);
    // The project is filled in through this reference, and the tests read the undo depth
    // afterwards, so only the steps of start_export count.
    core::Project& p = app->edit.history.current();
    p.media_bin.items["m1"] = core::MediaItem{.id = "m1", .file_path = source.string(), .has_video = true};
    core::Sequence& seq = p.sequences.at(app->edit.active_sequence);
    seq.target.resolution = {160, 90};
    seq.target.fps = {30, 1};
    seq.tracks.at(0).clips =
        core::CowVec<core::Clip>({core::Clip::create("c1", "m1", Time::ZERO, Time::create(1, 2), Time::ZERO)});
    // The container is set first, then the first codec allowed in it, so the stored pair fits
    // together.
    p.settings.export_target =
        encode::with_codec(encode::with_container({}, container), core::allowed_codecs(container).front());
  }
  ~ExportSetup() {
    if (app && app->jobs.export_job) {
      // This wait has no time limit; it lasts until the export worker has ended.
      while (std::holds_alternative<log::WorkerRunning>(log::watch_worker_exit(app->jobs.export_job->worker)))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Looks the target up on each call, because an export may have made a new project state current.
  const core::ExportTarget& target() const { return app->edit.history.current().settings.export_target; }
};

TEST(StartExport, ReconcilesTheExtensionWithTheTarget) {
  struct Case {
    core::Container stored;
    const char* chosen;
    const char* output;
    core::Container container;
    core::ExportCodec codec;
    std::size_t undo_steps;
  };
  // A known extension wins over the stored target: "final.MOV" keeps its capitals and switches MP4
  // to MOV in one undo step. Otherwise the target wins: "final" gains ".webm", and "clip.avi"
  // becomes "clip.gif" because AVI is not on offer. Neither of these adds an undo step.
  const Case cases[] = {
      {core::Container::Mp4, "final.MOV", "final.MOV", core::Container::Mov, core::ExportCodec::H264, 1},
      {core::Container::Webm, "final", "final.webm", core::Container::Webm, core::ExportCodec::Vp9, 0},
      {core::Container::Gif, "clip.avi", "clip.gif", core::Container::Gif, core::ExportCodec::Gif, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    ExportSetup f(c.stored);
    StandInDialogs dialogs(f.dir.path() / c.chosen);
    const std::size_t undo_before = f.app->edit.history.undo_depth();
    start_export(*f.app, dialogs);
    const fs::path output = f.dir.path() / c.output;
    EXPECT_EQ(f.app->edit.status_line, fmt::format("Exporting to {}\u2026", output.string()));
    // Stops here if no job was made, since the next line reads through it.
    ASSERT_TRUE(f.app->jobs.export_job);
    EXPECT_EQ(f.app->jobs.export_job->output_path, output);
    EXPECT_EQ(f.target().container, c.container);
    EXPECT_EQ(f.target().settings.kind(), c.codec);
    // Container and codec have to change as one edit, so that a single undo restores both.
    EXPECT_EQ(f.app->edit.history.undo_depth(), undo_before + c.undo_steps);
    ASSERT_EQ(dialogs.last_filters.size(), 2u);
    EXPECT_EQ(dialogs.last_filters[1].name, "All supported formats");
    EXPECT_EQ(dialogs.last_title, "Export");
    // A second click while it runs opens no dialog.
    start_export(*f.app, dialogs);
    // Nothing polls the job in this test, so it stays in place however quickly the export
    // finishes.
    EXPECT_EQ(f.app->edit.status_line, "An export is already running");
    EXPECT_EQ(dialogs.calls, 1);
  }
}

TEST(StartExport, RefusesUnreadableSourcesAndAnOutputThatIsASource) {
  {
    ExportSetup f(core::Container::Mp4);
    // The file goes after the project was built, so the media list still names it.
    fs::remove(f.source);
    StandInDialogs dialogs(f.dir.path() / "out.mp4");
    start_export(*f.app, dialogs);
    EXPECT_EQ(f.app->edit.status_line,
              "Cannot export: a.mp4 could not be read. Relink or replace it before exporting.");
    EXPECT_FALSE(f.app->jobs.export_job);
  }
  {
    ExportSetup f(core::Container::Mp4);
    // Measured before the call and compared at the end, to show that the source was not truncated
    // by opening it for output.
    const auto size = fs::file_size(f.source);
    StandInDialogs dialogs(f.source);
    start_export(*f.app, dialogs);
    EXPECT_EQ(
        f.app->edit.status_line,
        fmt::format("Cannot export to {}: the project reads that file. Choose a different name.", f.source.string()));
    EXPECT_FALSE(f.app->jobs.export_job);
    EXPECT_EQ(fs::file_size(f.source), size);
  }
  {
    // The reconciled name exists already, but the dialog confirmed only "b.avi".
    ExportSetup f(core::Container::Mp4);
    std::ofstream(f.dir.path() / "b.mp4") << "keep";
    // "b.avi" is reconciled to "b.mp4", a name for which the dialog never asked about replacing a
    // file.
    StandInDialogs dialogs(f.dir.path() / "b.avi");
    start_export(*f.app, dialogs);
    EXPECT_EQ(f.app->edit.status_line, fmt::format("{} already exists. Choose it in the dialog to replace it.",
                                                   (f.dir.path() / "b.mp4").string()));
    EXPECT_FALSE(f.app->jobs.export_job);
  }
  {
    ExportSetup f(core::Container::Mp4);
    StandInDialogs dialogs(std::nullopt);
    // Cleared so that the empty text below proves that a cancelled dialog writes no message.
    f.app->edit.status_line.clear();
    start_export(*f.app, dialogs);
    EXPECT_EQ(f.app->edit.status_line, "");
    EXPECT_FALSE(f.app->jobs.export_job);
  }
}

// The job itself: where it writes, in which target, what it reads, and whether it
// prepares stretched sound (never for a GIF, always for a container with sound).
TEST(StartExport, TheJobCarriesTheTargetTheInputsAndTheStretchRule) {
  for (const core::Container container : {core::Container::Mp4, core::Container::Gif, core::Container::Webm}) {
    ExportSetup f(container);
    const fs::path project_file = f.dir.path() / "p.quarn";
    // No such file is created; the path alone has to appear among the job's inputs.
    f.app->document.project_path = project_file;
    const core::Project& project = f.app->edit.history.current();
    const core::Sequence& seq = project.sequences.at(f.app->edit.active_sequence);
    ExportSources sources = open_export_sources(f.app->document, f.app->media, seq, project.media_bin);
    // Checked before the sources are moved into the job, after which they must not be read.
    EXPECT_TRUE(sources.unreadable.empty());
    // The extension belongs to none of the containers, which shows that the job takes the path as
    // given; reconciling it happens earlier, in start_export.
    const fs::path output = f.dir.path() / "out.bin";
    const encode::ExportJob job =
        export_job_for(f.app->captions, f.app->media, seq, project.media_bin, f.target(), output, std::move(sources));
    SCOPED_TRACE(static_cast<int>(container));
    EXPECT_EQ(job.prepare_stretch, container != core::Container::Gif);
    EXPECT_EQ(job.request.output, output);
    EXPECT_EQ(job.request.target, f.target());
    EXPECT_EQ(job.media_paths, (std::map<std::string, fs::path>{{"m1", f.source}}));
    // The order counts: media files first, then the project file. Listing the project here lets
    // the clash check refuse an output that would overwrite it.
    EXPECT_EQ(job.request.inputs, (std::vector<fs::path>{f.source, project_file}));
    EXPECT_EQ(job.sequence.tracks.at(0).clips.front().id, "c1");
    ASSERT_NE(job.pool, nullptr);
    // The output differs from both inputs, so no clash is reported.
    EXPECT_FALSE(encode::output_clashes_with(output, job.request.inputs).has_value());
  }
}

}  // namespace
}  // namespace quarn::ui
