// Keeps the benchmark wiring honest: a trivial measured loop.
#include <numeric>
#include <vector>

#include <benchmark/benchmark.h>

static void BM_SumVector(benchmark::State& state) {
  std::vector<int> v(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::accumulate(v.begin(), v.end(), 0));
  }
}
BENCHMARK(BM_SumVector)->Arg(1 << 10);

BENCHMARK_MAIN();
