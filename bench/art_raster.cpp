// The 17 built-in art documents rasterised at 96 pixels on the longer side (the
// Library's thumbnails), against Debian's `rsvg-convert -w 96` on the same documents
// in the same run. The reference runs as one process per document and writes a PNG,
// so its time includes process start and PNG encoding that ours does not have; it
// bounds what a plain use of the same library costs.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/assets/art_catalogue.hpp"
#include "quarn/platform/process.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quarn-bench-art-" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (const auto& art : quarn::assets::packaged_art_catalogue())
      std::ofstream(d / (std::string(art.id) + ".svg")) << art.svg;
    return d;
  }();
  return dir;
}

void BM_QuarnArtThumbnails(benchmark::State& state) {
  std::size_t pixels = 0;
  for (auto _ : state) {
    for (const auto& art : quarn::assets::packaged_art_catalogue()) {
      auto b = quarn::assets::rasterize_packaged_art(art.id, 96);
      if (!b) {
        state.SkipWithError(b.error().message().c_str());
        return;
      }
      pixels += b->pixels.size();
      benchmark::DoNotOptimize(b->pixels.data());
    }
  }
  state.counters["documents"] = double(quarn::assets::packaged_art_catalogue().size());
  benchmark::DoNotOptimize(pixels);
}

void BM_RsvgConvertThumbnails(benchmark::State& state) {
  const fs::path& dir = scratch();
  for (auto _ : state) {
    for (const auto& art : quarn::assets::packaged_art_catalogue()) {
      quarn::platform::Command c;
      c.program = "rsvg-convert";
      c.arguments({"-w", "96", "-o", (dir / (std::string(art.id) + ".png")).string(),
                   (dir / (std::string(art.id) + ".svg")).string()});
      c.stdout_mode = c.stderr_mode = quarn::platform::Stdio::Null;
      auto status = quarn::platform::run(c);
      if (!status || !status->success()) {
        state.SkipWithError("rsvg-convert failed (install librsvg2-bin)");
        return;
      }
    }
  }
  state.counters["documents"] = double(quarn::assets::packaged_art_catalogue().size());
}

BENCHMARK(BM_QuarnArtThumbnails)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RsvgConvertThumbnails)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
