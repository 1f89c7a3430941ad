// The Settings window's "In use" figure and the Hub's cache row: `measure_cache_usage`
// over a cache root of 100,000 files (20,000 sources of five cache files each),
// against `du -sb ROOT` over the same folder in the same run. The page measures at
// most once a second on the UI thread, so this says how much of a frame that costs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/platform/process.hpp"
#include "quarn/ui/project/cache_ops.hpp"
#include "support/cache_files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100000;

const fs::path& cache_root() {
  static const fs::path root = [] {
    const char* base = std::getenv("QUARN_TEST_TMP");
    fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) /
                   ("bench-cache-usage-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    quarn::bench::fill_cache_folder(dir, kFiles);
    // The measurement resolves the root as the program does.
    ::setenv("QUARN_CACHE_DIR", dir.c_str(), 1);
    return dir;
  }();
  return root;
}

void BM_MeasureCacheUsage(benchmark::State& state) {
  (void)cache_root();
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = quarn::ui::measure_cache_usage();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_MeasureCacheUsage)->Unit(benchmark::kMillisecond);

// The reference: the sum of the apparent sizes of the same folder, output discarded.
void BM_DuReference(benchmark::State& state) {
  const fs::path& root = cache_root();
  quarn::platform::Command du{.program = "du", .args = {"-sb", root.string()}};
  du.stdout_mode = quarn::platform::Stdio::Null;
  for (auto _ : state) {
    auto status = quarn::platform::run(du);
    if (!status || !status->success()) state.SkipWithError("du failed");
  }
}
BENCHMARK(BM_DuReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(cache_root());
  return 0;
}
