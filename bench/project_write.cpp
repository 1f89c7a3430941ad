// Building a 10,000-clip project and writing its project file.
#include <benchmark/benchmark.h>

#include "quarn/core/document/project.hpp"
#include "support/big_project.hpp"

namespace {

using namespace quarn::core;
using quarn::bench::big_project;

void BM_Build10kClipProject(benchmark::State& state) {
  // Each iteration times both constructing the project and destroying the temporary.
  for (auto _ : state) benchmark::DoNotOptimize(big_project(10000));
}
BENCHMARK(BM_Build10kClipProject)->Unit(benchmark::kMillisecond);

void BM_Write10kClipProject(benchmark::State& state) {
  // Built before the loop, so only the serialising is timed.
  const Project p = big_project(10000);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = p.to_json();
    // The text is gone after each iteration, so its size is kept here; p is const, and the last
    // size stands for every iteration in the totals.
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Write10kClipProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
