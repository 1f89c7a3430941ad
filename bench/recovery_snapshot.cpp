// The recovery snapshot of a 10,000-clip project (serialising it and writing the
// snapshot and its metadata atomically, as the frame loop does every 30 s of unsaved
// work) against `cp` of the same bytes followed by `sync`, in the same run and on
// the same file system.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/platform/process.hpp"
#include "quarn/ui/app/recovery.hpp"
#include "support/big_project.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path root = fs::temp_directory_path() / ("quarn-bench-recovery-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(root); }
  ~Folder() { fs::remove_all(root); }
};

void BM_RecoverySnapshot10kClips(benchmark::State& state) {
  Folder folder;
  const quarn::core::Project project = quarn::bench::big_project(10000);
  const fs::path project_path = folder.root / "big.quarn";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = project.to_json();
    bytes = text.size();
    if (!quarn::ui::write_recovery_snapshot(folder.root / "recovery", "big", project_path, text)) {
      state.SkipWithError("the snapshot was not written");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RecoverySnapshot10kClips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpAndSyncSameBytes(benchmark::State& state) {
  Folder folder;
  const fs::path source = folder.root / "source.quarn";
  const std::string text = quarn::bench::big_project(10000).to_json();
  std::ofstream(source, std::ios::binary) << text;
  for (auto _ : state) {
    quarn::platform::Command cp{"cp"};
    cp.arg(source.string()).arg((folder.root / "copy.quarn").string());
    quarn::platform::Command sync{"sync"};
    const auto copied = quarn::platform::run(cp);
    const auto synced = quarn::platform::run(sync);
    if (!copied || copied->code != 0 || !synced || synced->code != 0) {
      state.SkipWithError("cp or sync failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_CpAndSyncSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
