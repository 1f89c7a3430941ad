// Opening a 10,000-clip project file: the whole load against its first step alone
// (parsing the text into a value tree) and against writing the same project.
#include <benchmark/benchmark.h>

#include "quarn/core/document/project_load.hpp"
#include "quarn/core/json/reader.hpp"
#include "support/big_project.hpp"

namespace {

using namespace quarn::core;
using quarn::bench::big_project;

// Built on the first call and kept until exit. Both reading benchmarks call this before their
// timed loop, so generating the text is not measured and both parse identical bytes.
const std::string& big_text() {
  static const std::string text =
      project_file_text(big_project(10000, "/home/me/film/media/source.mp4"), "/home/me/film/film.quarn");
  return text;
}

void BM_ParseTree10kClips(benchmark::State& state) {
  const std::string& text = big_text();
  // The result is a temporary, so each timed iteration also includes freeing the tree.
  for (auto _ : state) benchmark::DoNotOptimize(json::parse_value_tree(text));
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseTree10kClips)->Unit(benchmark::kMillisecond);

void BM_Open10kClipProject(benchmark::State& state) {
  const std::string& text = big_text();
  std::size_t clips = 0;
  for (auto _ : state) {
    auto p = Project::from_json_str(text);
    // The early return must follow SkipWithError, which marks the run as failed; the counters
    // below are then not set.
    if (!p) {
      state.SkipWithError(p.error().message().c_str());
      return;
    }
    // Counted inside the loop because p dies with each iteration. This needs a first sequence with
    // at least two tracks.
    clips = p->sequences.front().tracks[0].clips.size() + p->sequences.front().tracks[1].clips.size();
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
  state.counters["clips"] = static_cast<double>(clips);
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_Open10kClipProject)->Unit(benchmark::kMillisecond);

void BM_Save10kClipProject(benchmark::State& state) {
  // Same clip count and paths as in big_text, so saving and opening handle the same project.
  const Project p = big_project(10000, "/home/me/film/media/source.mp4");
  for (auto _ : state) benchmark::DoNotOptimize(project_file_text(p, "/home/me/film/film.quarn"));
}
BENCHMARK(BM_Save10kClipProject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
