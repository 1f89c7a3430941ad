// Decoding speed at 1080p H.264: random-access seeks per second and sequential
// frames per second through the source pool, against the ffmpeg program decoding
// the same file to the null muxer in the same run.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"
#include "quarn/video/source_pool.hpp"

namespace fs = std::filesystem;
using quarn::core::Time;

namespace {

constexpr int kFrames = 300;  // 10 s at 30 fps

const fs::path& bench_file() {
  static const fs::path file = [] {
    static const quarn::test::ScratchDir dir("quarn-bench-decode");
    const fs::path f = dir / "bench_1080p.mp4";
    if (!quarn::test::make_media({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v", "libx264",
                                  "-preset", "veryfast", "-bf", "3", "-g", "60", "-pix_fmt", "yuv420p", f.string()})) {
      std::abort();
    }
    return f;
  }();
  return file;
}

void BM_QuarnSequentialDecode(benchmark::State& state) {
  for (auto _ : state) {
    quarn::video::SourcePool pool(Time::create(1, 60));
    if (!pool.open_into("m", bench_file().string())) {
      state.SkipWithError("open failed");
      return;
    }
    for (int k = 0; k < kFrames; ++k) benchmark::DoNotOptimize(pool.decode_frame_exact({"m", 0}, Time::create(k, 30)));
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuarnSequentialDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_QuarnRandomSeek(benchmark::State& state) {
  constexpr int kSeeks = 40;
  quarn::video::SourcePool pool(Time::create(1, 60));
  if (!pool.open_into("m", bench_file().string())) {
    state.SkipWithError("open failed");
    return;
  }
  pool.recent_budget = 0;  // every request must really seek and decode
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> frame(0, kFrames - 1);
  for (auto _ : state) {
    for (int i = 0; i < kSeeks; ++i)
      benchmark::DoNotOptimize(pool.decode_frame_exact({"m", 0}, Time::create(frame(rng), 30)));
  }
  state.counters["seeks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeeks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuarnRandomSeek)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegNullDecode(benchmark::State& state) {
  const std::vector<std::string> args{"-i", bench_file().string(), "-map", "0:v:0", "-f", "null", "-"};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!quarn::test::make_media(args)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegNullDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  bench_file();  // made before timing starts
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_file().parent_path(), ec);
  return 0;
}
