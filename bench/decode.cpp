// Decoding speed at 1080p H.264: sequential frames per second through the source
// pool on a 10 s and a 60 s file, random-access seeks per second, against the ffmpeg
// program decoding the same file to the null muxer (its own thread choice) in the
// same run.
//
// QUARN_BENCH_DIR picks the scratch folder (default: the temp folder); the files are
// made once with ffmpeg and left there for later runs.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "quarn/testing/media.hpp"
#include "quarn/video/source_pool.hpp"

namespace fs = std::filesystem;
using quarn::core::Time;

namespace {

constexpr int kRate = 30;

fs::path bench_dir() {
  const char* base = std::getenv("QUARN_BENCH_DIR");
  fs::path d = fs::path(base ? base : fs::temp_directory_path().string()) / "quarn-bench-decode";
  fs::create_directories(d);
  return d;
}

fs::path bench_file(int seconds) {
  const fs::path f = bench_dir() / ("h264-1080p-" + std::to_string(seconds) + "s.mp4");
  if (!fs::exists(f)) {
    const fs::path part = f.string() + ".part.mp4";
    if (!quarn::test::make_media(
            {"-f", "lavfi", "-i",
             "testsrc2=size=1920x1080:rate=" + std::to_string(kRate) + ":duration=" + std::to_string(seconds), "-c:v",
             "libx264", "-preset", "veryfast", "-bf", "3", "-g", "60", "-pix_fmt", "yuv420p", part.string()})) {
      std::abort();
    }
    fs::rename(part, f);
  }
  return f;
}

// Every frame of the file in order, as a playing preview asks for them.
void BM_QuarnSequentialDecode(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const int frames = seconds * kRate;
  const fs::path file = bench_file(seconds);
  for (auto _ : state) {
    quarn::video::SourcePool pool(Time::create(1, 2 * kRate));
    if (!pool.open_into("m", file.string())) {
      state.SkipWithError("open failed");
      return;
    }
    for (int k = 0; k < frames; ++k)
      benchmark::DoNotOptimize(pool.decode_frame_exact({"m", 0}, Time::create(k, kRate)));
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuarnSequentialDecode)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_QuarnRandomSeek(benchmark::State& state) {
  constexpr int kSeeks = 40;
  const int frames = 10 * kRate;
  quarn::video::SourcePool pool(Time::create(1, 2 * kRate));
  if (!pool.open_into("m", bench_file(10).string())) {
    state.SkipWithError("open failed");
    return;
  }
  pool.recent_budget = 0;  // every request must really seek and decode
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> frame(0, frames - 1);
  for (auto _ : state) {
    for (int i = 0; i < kSeeks; ++i)
      benchmark::DoNotOptimize(pool.decode_frame_exact({"m", 0}, Time::create(frame(rng), kRate)));
  }
  state.counters["seeks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeeks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuarnRandomSeek)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_FfmpegNullDecode(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::vector<std::string> args{"-threads", "0",    "-i", bench_file(seconds).string(), "-map", "0:v:0",
                                      "-f",       "null", "-"};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!quarn::test::make_media(args)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * seconds * kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegNullDecode)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  bench_file(10);  // made before timing starts
  bench_file(60);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
