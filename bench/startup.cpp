// Program start to the first presented frame, against a bare SDL window with an
// OpenGL context drawing one empty Dear ImGui frame, in the same run. Both are run
// as fresh processes that end right after their first swap. Needs an X display
// (scripts/gui-env.sh).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "quarn/platform/process.hpp"

namespace {

void run_once(benchmark::State& state, const char* program) {
  quarn::platform::Command command;
  command.program = program;
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto status = quarn::platform::run(command);
  if (!status || !status->success()) state.SkipWithError("the program did not start and end cleanly");
}

void prepare(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) state.SkipWithError("no X display; run under scripts/gui-env.sh");
  const auto root = std::filesystem::temp_directory_path() / ("quarn-bench-startup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  ::setenv("QUARN_CONFIG_DIR", (root / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (root / "cache").c_str(), 1);
  ::setenv("QUARN_TEST_EXIT_AFTER_FRAMES", "1", 1);
}

void BM_QuarnToFirstFrame(benchmark::State& state) {
  prepare(state);
  for (auto _ : state) run_once(state, QUARN_EXE);
}

void BM_BareImGuiWindowToFirstFrame(benchmark::State& state) {
  prepare(state);
  for (auto _ : state) run_once(state, QUARN_BARE_WINDOW_EXE);
}

BENCHMARK(BM_BareImGuiWindowToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_QuarnToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
