// The UI-thread part of opening an import batch over a folder of 2,000 media files
// with a bin of 2,000 items: walk, canonical paths, known-file test and ids. The bin
// canonicalised once per batch into a hash set, against the whole bin canonicalised
// again for every file, in the same run.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/ui/app/media.hpp"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path root = fs::temp_directory_path() / ("quarn-bench-import-" + std::to_string(::getpid()));
  std::vector<std::string> bin;  // file paths of the bin's items, none of them in the batch
  Tree() {
    fs::create_directories(root / "batch");
    fs::create_directories(root / "bin");
    for (int i = 0; i < 2000; ++i) {
      std::ofstream(root / "batch" / ("clip" + std::to_string(i) + ".mp4")) << "x";
      const fs::path item = root / "bin" / ("item" + std::to_string(i) + ".wav");
      std::ofstream(item) << "x";
      bin.push_back(item.string());
    }
  }
  ~Tree() { fs::remove_all(root); }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

void BM_BatchBinCanonicalisedOnce(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    const auto files = quarn::ui::expand_import_paths({t.root / "batch"});
    std::unordered_map<std::string, std::size_t> known;
    for (std::size_t i = 0; i < t.bin.size(); ++i) known.emplace(quarn::ui::canonical_or_same(t.bin[i]).string(), i);
    std::set<std::string> taken;
    std::size_t hits = 0;
    for (const auto& f : files) {
      const fs::path c = quarn::ui::canonical_or_same(f);
      if (known.contains(c.string())) {
        ++hits;
        continue;
      }
      taken.insert(quarn::ui::allocate_media_id(c, [&](const std::string& id) { return taken.contains(id); }));
    }
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(taken);
  }
}

void BM_BatchBinCanonicalisedPerFile(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    const auto files = quarn::ui::expand_import_paths({t.root / "batch"});
    std::set<std::string> taken;
    std::size_t hits = 0;
    for (const auto& f : files) {
      const fs::path c = quarn::ui::canonical_or_same(f);
      bool known = false;
      for (const auto& item : t.bin)
        if (quarn::ui::canonical_or_same(item) == c) {
          known = true;
          break;
        }
      if (known) {
        ++hits;
        continue;
      }
      taken.insert(quarn::ui::allocate_media_id(c, [&](const std::string& id) { return taken.contains(id); }));
    }
    benchmark::DoNotOptimize(hits);
    benchmark::DoNotOptimize(taken);
  }
}

BENCHMARK(BM_BatchBinCanonicalisedOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchBinCanonicalisedPerFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
