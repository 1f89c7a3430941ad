// The thumbnail strip of a 10-minute 1080p source, against the same ffmpeg command
// writing its pictures to `-f null` in the same run: the difference is what writing
// the MJPEG stream, splitting it and writing the strip add to ffmpeg's own work.
//
// QUARN_BENCH_DIR picks the scratch folder (default: the temp folder); the source is
// made once with ffmpeg and left there for later runs.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ingest/filmstrip_job.hpp"
#include "quarn/platform/process.hpp"

namespace fs = std::filesystem;
using namespace quarn;

namespace {

fs::path bench_dir() {
  const char* base = std::getenv("QUARN_BENCH_DIR");
  fs::path d = fs::path(base ? base : fs::temp_directory_path().string()) / "quarn-bench-filmstrip";
  fs::create_directories(d);
  return d;
}

bool run_ffmpeg(std::vector<std::string> args) {
  platform::Command c = ffmpeg::ffmpeg_command();
  for (auto& a : args) c.arg(std::move(a));
  c.stdout_mode = platform::Stdio::Null;
  auto s = platform::run(c);
  return s && s->success();
}

// Ten minutes of 1080p at 25 frames per second, a key frame every two seconds.
const fs::path& source() {
  static const fs::path p = [] {
    const fs::path out = bench_dir() / "testsrc2-1080p-10min.mp4";
    if (!fs::exists(out)) {
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=600", "-c:v", "libx264", "-preset",
                  "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", out.string()});
    }
    return out;
  }();
  return p;
}

void BM_FilmstripBuild(benchmark::State& state) {
  const fs::path final_path = bench_dir() / "strip.thumbs";
  std::uint32_t frames = 0;
  for (auto _ : state) {
    auto built = ingest::extract_thumb_strip(source(), final_path, {});
    if (!built) {
      state.SkipWithError(built.error().message().c_str());
      return;
    }
    state.PauseTiming();
    frames = ingest::ThumbStrip::open(*built)->count();
    state.ResumeTiming();
  }
  state.counters["frames"] = frames;
}

void BM_FfmpegToNull(benchmark::State& state) {
  std::vector<std::string> args =
      ingest::thumbnail_ffmpeg_args(fs::canonical(source()), bench_dir() / "unused.mjpeg", {});
  // The same decoding, filtering and JPEG encoding, written nowhere.
  args.back() = "-";
  args[args.size() - 2] = "null";
  args.insert(args.end() - 3, {"-c:v", "mjpeg"});
  for (auto _ : state) {
    if (!run_ffmpeg(args)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
}

}  // namespace

BENCHMARK(BM_FfmpegToNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
BENCHMARK(BM_FilmstripBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

BENCHMARK_MAIN();
