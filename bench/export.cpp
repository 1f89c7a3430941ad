// A whole export through the engine: 10 s of a 1080p30 source (made by ffmpeg) to an
// MP4 with H.264 at the default settings (CRF 23, preset faster), decoded, composed
// and converted to NV12 on the software GL device, read back and piped into ffmpeg.
// The reference in the same run is ffmpeg alone encoding testsrc2 at the same size,
// rate, length and preset to the null muxer; the engine's run reports its ratio to
// it as `vs_ffmpeg`, and the split of its own time as counters.
#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/encode/export_job.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/media.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

double g_reference_seconds = 0.0;

// Removed when the program ends, with the source and the output in it.
struct BenchDir {
  fs::path path = fs::temp_directory_path() / ("quarn-bench-export-" + std::to_string(::getpid()));
  BenchDir() { fs::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& bench_dir() {
  static const BenchDir dir;
  return dir.path;
}

const std::string& source_file() {
  static const std::string file = [] {
    const fs::path p = bench_dir() / "source-1080p30.mp4";
    auto made =
        test::make_media(test::split_args("-f lavfi -i testsrc2=s=1920x1080:r=30 -t 10 -pix_fmt yuv420p "
                                          "-c:v libx264 -preset veryfast -crf 18 -g 30 " +
                                          p.string()));
    return made ? p.string() : std::string();
  }();
  return file;
}

core::Sequence sequence_1080p30() {
  core::RenderTarget target;
  target.resolution = {1920, 1080};
  target.fps = {30, 1};
  target.normalize_loudness = false;
  auto seq = core::Sequence::create("s", "Sequence 1", target);
  seq.tracks.clear();
  auto v = core::Track::create("v", core::TrackKind::Video);
  v.clips = core::CowVec<core::Clip>(
      {core::Clip::create("cv", "m1", core::Time::ZERO, core::Time::create(10, 1), core::Time::ZERO)});
  seq.tracks.push_back(v);
  return seq;
}

void BM_FfmpegEncodesTestsrc2(benchmark::State& state) {
  const std::vector<std::string> args = test::split_args(
      "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=s=1920x1080:r=30 -t 10 -c:v libx264 "
      "-preset faster -f null -");
  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto run = test::run_ffmpeg(args);
    total += std::chrono::duration<double>(Clock::now() - start).count();
    if (!run || !run->status.success()) state.SkipWithError("ffmpeg did not encode the reference");
  }
  g_reference_seconds = total / double(state.iterations());
}

void BM_EngineExportsH264(benchmark::State& state) {
  if (source_file().empty()) {
    state.SkipWithError("ffmpeg could not make the 1080p source");
    return;
  }
  const core::Sequence seq = sequence_1080p30();
  double total = 0.0;
  encode::ExportOutcome last;
  for (auto _ : state) {
    video::SourcePool pool(core::Time::create(1, 1000));
    if (!pool.open_keyed("m1", source_file())) {
      state.SkipWithError("the source did not open");
      break;
    }
    encode::ExportRequest request = encode::ExportRequest::create_default();
    request.target = core::ExportTarget::create_default();
    request.output = bench_dir() / "out.mp4";
    request.temp_dir = bench_dir();
    std::atomic<bool> cancel = false;
    encode::ExportProgressSlot progress;
    const auto start = Clock::now();
    auto result = encode::export_sequence(seq, core::MediaBin{}, pool, {}, std::move(request), cancel, progress);
    total += std::chrono::duration<double>(Clock::now() - start).count();
    if (!result || result->frames_written != 300) {
      state.SkipWithError(result ? "the export did not write 300 frames" : result.error().message().c_str());
      break;
    }
    last = *result;
  }
  const double seconds = total / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (g_reference_seconds > 0.0) state.counters["vs_ffmpeg"] = seconds / g_reference_seconds;
  state.counters["decode_s"] = last.decode_seconds;
  state.counters["compose_s"] = last.compose_seconds;
  state.counters["readback_s"] = last.readback_seconds;
  state.counters["write_s"] = last.write_seconds;
}

BENCHMARK(BM_FfmpegEncodesTestsrc2)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EngineExportsH264)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
