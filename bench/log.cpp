// Cost of a log call: filtered out (by level, by target), written to the run log, and
// as a reference the formatting alone that an unfiltered call would pay. Allocations
// are counted through a replaced operator new; a filtered-out call must make none.
#include "quarn/log/log.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <stdlib.h>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "quarn/log/logger.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// The replaced pair below is malloc and free on both sides; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::string kName = "clip-0042.mp4";

void start_logging() {
  static const bool started = [] {
    unsetenv("QUARN_LOG");
    unsetenv("QUARN_LOG_STDERR");
    static const quarn::test::ScratchDir scratch("quarn-bench-log");
    const std::string dir = scratch.path().string();
    quarn::log::init_logging(quarn::log::LogConfig::create(dir + "/logs", dir + "/reports", "0.0.3"));
    return true;
  }();
  (void)started;
}

template <typename Call>
void measure_filtered(benchmark::State& state, Call call) {
  start_logging();
  const std::uint64_t before = g_allocations.load();
  std::int64_t i = 0;
  for (auto _ : state) {
    call(i++);
  }
  const std::uint64_t allocations = g_allocations.load() - before;
  state.counters["allocs_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  if (allocations != 0) state.SkipWithError("a filtered-out call allocated");
}

void BM_FilteredOutByLevel(benchmark::State& state) {
  // Debug is above the default filter's most verbose limit: one comparison.
  measure_filtered(state, [](std::int64_t i) { quarn::log::debug("quarn_bench", "frame {} of {}", i, kName); });
}

void BM_FilteredOutByTarget(benchmark::State& state) {
  // Info passes the maximum level; the target's prefix walk refuses it.
  measure_filtered(state, [](std::int64_t i) { quarn::log::info("other::bench", "frame {} of {}", i, kName); });
}

void BM_FormatReference(benchmark::State& state) {
  std::int64_t i = 0;
  for (auto _ : state) {
    std::string s = fmt::format("frame {} of {}", i++, kName);
    benchmark::DoNotOptimize(s);
  }
}

void BM_Written(benchmark::State& state) {
  start_logging();
  std::int64_t i = 0;
  for (auto _ : state) {
    quarn::log::info("quarn_bench", "frame {} of {}", i, kName);
    // The queue holds 4096 records; waiting for the writer now and then keeps every
    // record in the file, so the figure includes the writer's work.
    if (++i % 1024 == 0) quarn::log::flush_logging();
  }
  quarn::log::flush_logging();
  std::ifstream in(quarn::log::run_log_path());
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) lines += line.find("INFO  quarn_bench: frame ") != std::string::npos;
  state.counters["lines_in_run_log"] = static_cast<double>(lines);
}

}  // namespace

BENCHMARK(BM_FilteredOutByLevel)->Iterations(1'000'000);
BENCHMARK(BM_FilteredOutByTarget)->Iterations(1'000'000);
BENCHMARK(BM_FormatReference)->Iterations(1'000'000);
BENCHMARK(BM_Written)->Iterations(100'000);

BENCHMARK_MAIN();
