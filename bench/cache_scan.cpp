// The cache reaper's group scan and the start-up part-file sweep over a flat cache
// folder of 100,000 files, against `find ROOT -maxdepth 1 -printf '%s %T@\n'` over the
// same folder in the same run (one lstat per entry, as the scan does).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/ingest/cache_reaper.hpp"
#include "quarn/ingest/stale_parts.hpp"
#include "quarn/platform/process.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100000;

const fs::path& cache_root() {
  static const fs::path root = [] {
    const char* base = std::getenv("QUARN_TEST_TMP");
    fs::path dir =
        fs::path(base ? base : fs::temp_directory_path().string()) / ("bench-cache-scan-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // 20,000 sources of five files each, some of them builds in progress.
    static const char* const kSuffixes[] = {".pcm", ".pcm.json", ".analysis", ".thumbs", ".source-index.json"};
    char name[96];
    for (int i = 0; i < kFiles; ++i) {
      const int source = i / 5;
      std::snprintf(name, sizeof name, "%016x-clip%d%s%s", source * 2654435761u, source, kSuffixes[i % 5],
                    source % 97 == 0 && i % 5 == 3 ? ".part-1" : "");
      const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        (void)!::write(fd, name, 16);
        ::close(fd);
      }
    }
    return dir;
  }();
  return root;
}

void BM_ScanCacheGroups(benchmark::State& state) {
  const fs::path& root = cache_root();
  std::size_t groups = 0;
  for (auto _ : state) {
    auto g = quarn::ingest::scan_cache_groups(root);
    groups = g.size();
    benchmark::DoNotOptimize(g);
  }
  state.counters["groups"] = static_cast<double>(groups);
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_ScanCacheGroups)->Unit(benchmark::kMillisecond);

void BM_StalePartSweep(benchmark::State& state) {
  const fs::path& root = cache_root();
  for (auto _ : state) benchmark::DoNotOptimize(quarn::ingest::remove_stale_part_files(root, 1));
}
BENCHMARK(BM_StalePartSweep)->Unit(benchmark::kMillisecond);

// The reference: the same listing with sizes and times printed, output discarded.
void BM_FindReference(benchmark::State& state) {
  const fs::path& root = cache_root();
  quarn::platform::Command find{.program = "find", .args = {root.string(), "-maxdepth", "1", "-printf", "%s %T@\\n"}};
  find.stdout_mode = quarn::platform::Stdio::Null;
  for (auto _ : state) {
    auto status = quarn::platform::run(find);
    if (!status || !status->success()) state.SkipWithError("find failed");
  }
}
BENCHMARK(BM_FindReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(cache_root());
  return 0;
}
