// The export's decoder pool, opened and indexed as an export opens it, shows at every
// frame time of a sequence the picture that the preview's pool shows with the index
// the import made: over sources whose frame step is no whole number of time-base
// ticks, where a rounded step names the next picture. The export itself, started on
// its thread as the Export button starts it, writes those same pictures.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "quarn/log/worker.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/jobs.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/start_export.hpp"

namespace quarn::ui {
namespace {

namespace fs = std::filesystem;
using core::Time;

// FNV-1a over the bytes, from `h` on.
constexpr std::uint64_t kChecksumStart = 14695981039346656037ull;
std::uint64_t checksum_bytes(std::uint64_t h, const auto& bytes) {
  for (const auto b : bytes) h = (h ^ static_cast<std::uint8_t>(b)) * 1099511628211ull;
  return h;
}

std::uint64_t checksum(const video::DecodedFrame& f) {
  std::uint64_t h = kChecksumStart;
  for (const video::Plane* plane : {&f.y, &f.u, &f.v}) h = checksum_bytes(h, *plane);
  return h;
}

struct Source {
  const char* id;
  const char* file;
  std::string args;
};

// Two seconds each. The Matroska file counts in milliseconds and starts 7 ms in: its
// pictures lie 41 or 42 ticks apart, off any grid of a whole step. The MP4 changes
// from 24 to 30 pictures a second halfway, which no single step describes.
const Source kSources[] = {
    {"mkv", "ticks.mkv",
     "-f lavfi -i testsrc2=size=160x90:rate=24:duration=2 -c:v libx264 -pix_fmt yuv420p -output_ts_offset 0.007"},
    {"vfr", "rates.mp4",
     "-f lavfi -i testsrc2=size=160x90:rate=24:duration=1 -f lavfi -i testsrc2=size=160x90:rate=30:duration=1 "
     "-filter_complex [0:v][1:v]concat=n=2:v=1[v] -map [v] -fps_mode vfr -c:v libx264 -pix_fmt yuv420p"},
};

// Both sources one after the other on the first lane, two seconds each, and the
// preview's pool over them, given the index the import's probe made (and cached).
class ExportFrameIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("QUARN_CACHE_DIR", (dir / "cache").string()).set("QUARN_CONFIG_DIR", (dir / "config").string());
    app = Editor::create(std::nullopt);
    ASSERT_NE(app, nullptr);
    core::Project& project = app->edit.history.current();
    std::vector<core::Clip> clips;
    for (const Source& s : kSources) {
      const fs::path path = dir / s.file;
      ASSERT_TRUE(test::make_media([&] {
        auto args = test::split_args(s.args);
        args.push_back(path.string());
        return args;
      }()));
      project.media_bin.items[s.id] = core::MediaItem{.id = s.id, .file_path = path.string(), .has_video = true};
      clips.push_back(core::Clip::create(fmt::format("c-{}", s.id), s.id, Time::ZERO, Time::create(2, 1),
                                         Time::create(2 * static_cast<std::int64_t>(clips.size()), 1)));
    }
    sequence().tracks.at(0).clips = core::CowVec<core::Clip>(std::move(clips));
    for (const Source& s : kSources) {
      const fs::path path = dir / s.file;
      ASSERT_TRUE(preview.open_keyed(s.id, path.string()));
      ProbeOutcome probed = probe_media_job(IngestRequest{.media_id = s.id, .path = path});
      auto* info = std::get_if<ProbeInfo>(&probed);
      ASSERT_TRUE(info && info->frame_index) << s.id;
      ASSERT_TRUE(preview.set_frame_index(s.id, info->frame_index->pts_entries));
    }
  }
  core::Project& project() { return app->edit.history.current(); }
  core::Sequence& sequence() { return project().sequences.at(app->edit.active_sequence); }

  const test::ScratchDir dir{"export-frame-index"};
  test::ScopedEnv env;
  std::unique_ptr<Editor> app;
  video::SourcePool preview{core::time_from_secs(0.5 / 24)};
};

TEST_F(ExportFrameIndex, ExportShowsThePreviewsPictureAtEveryFrameTime) {
  core::Project& project = this->project();
  core::Sequence& seq = sequence();

  // Once with the import's index in the cache, once after the cache lost it.
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached index" : "index scanned again");
    if (!cached) fs::remove_all(dir / "cache");
    ExportSources sources = open_export_sources(app->document, app->media, seq, project.media_bin);
    ASSERT_TRUE(sources.unreadable.empty());
    // The files are the ones that show the fault: a step rounded down, a step that
    // holds for neither half.
    const video::MediaDecoder& mkv = *sources.pool->source("mkv")->decoders.at(0);
    ASSERT_EQ(mkv.time_base().den, 1000);
    ASSERT_EQ(mkv.frame_step(), 41);
    index_export_sources(*sources.pool, sources.media_paths);
    for (const Source& s : kSources) {
      for (const std::int64_t fps : {24, 30}) {
        std::string differing;
        for (std::int64_t k = 0; k < 2 * fps; ++k) {
          const Time t = Time::create(k, static_cast<std::uint32_t>(fps));
          const video::SharedFrame want = preview.decode_frame_exact({s.id, 0}, t);
          const video::SharedFrame got = sources.pool->decode_frame_exact({s.id, 0}, t);
          ASSERT_TRUE(want && got) << s.id << " at " << k << "/" << fps;
          if (checksum(*want) != checksum(*got)) differing += fmt::format(" {}/{}", k, fps);
        }
        EXPECT_EQ(differing, "") << s.id << ": the export's picture differs at";
      }
    }
  }
}

// The whole export, started on its thread: lossless H.264 keeps every byte of a frame
// that shows one clip as it is, so each frame of the file, decoded, is the preview's
// picture at its time.
TEST_F(ExportFrameIndex, TheExportsFileHoldsThePreviewsPictures) {
  core::Sequence& seq = sequence();
  seq.target.resolution = {160, 90};
  const core::ExportTarget target{.container = core::Container::Mkv,
                                  .settings = {.codec = core::ExportSettings::H264{.crf = 0}}};
  for (const std::uint32_t fps : {24u, 30u}) {
    SCOPED_TRACE(fps);
    seq.target.fps = {fps, 1};
    const fs::path output = dir / fmt::format("export-{}.mkv", fps);
    ExportSources sources = open_export_sources(app->document, app->media, seq, project().media_bin);
    ASSERT_TRUE(sources.unreadable.empty());
    ASSERT_TRUE(start_export_thread(
        app->jobs,
        export_job_for(app->captions, app->media, seq, project().media_bin, target, output, std::move(sources)),
        output));
    log::WorkerExit<ExportOutcome> exit = log::WorkerRunning{};
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::holds_alternative<log::WorkerRunning>(exit) && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      exit = log::watch_worker_exit(app->jobs.export_job->worker);
    }
    app->jobs.export_job.reset();
    const auto* finished = std::get_if<log::WorkerFinished<ExportOutcome>>(&exit);
    ASSERT_NE(finished, nullptr) << "the export did not end";
    const auto* summary = std::get_if<ExportSummary>(&finished->value);
    ASSERT_NE(summary, nullptr) << std::get<ExportFailure>(finished->value).text;
    ASSERT_EQ(summary->frames_written, 4 * fps);

    const fs::path raw = dir / fmt::format("export-{}.yuv", fps);
    ASSERT_TRUE(test::make_media(
        {"-i", output.string(), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", raw.string()}));
    std::ifstream in(raw, std::ios::binary);
    const std::string frames{std::istreambuf_iterator<char>(in), {}};
    constexpr std::size_t kFrameBytes = 160 * 90 * 3 / 2;
    ASSERT_EQ(frames.size(), kFrameBytes * 4 * fps);
    std::string differing;
    for (std::uint32_t k = 0; k < 4 * fps; ++k) {
      const Source& s = kSources[k / (2 * fps)];
      const video::SharedFrame want = preview.decode_frame_exact({s.id, 0}, Time::create(k % (2 * fps), fps));
      ASSERT_TRUE(want) << s.id << " at " << k << "/" << fps;
      const std::string_view got = std::string_view(frames).substr(k * kFrameBytes, kFrameBytes);
      if (checksum(*want) != checksum_bytes(kChecksumStart, got)) differing += fmt::format(" {}/{}", k, fps);
    }
    EXPECT_EQ(differing, "") << "the exported picture differs at";
  }
}

}  // namespace
}  // namespace quarn::ui
