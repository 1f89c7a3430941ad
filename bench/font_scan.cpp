// The font pickers' walk of the installed font folders (fonts-noto-core among them)
// against `fc-scan` over the same folders in the same run: fontconfig's scanner
// opens every face of every file and reads far more than the name table, so it is
// the ceiling the walk must stay well under, not a like-for-like twin.
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quarn/assets/system_fonts.hpp"
#include "quarn/platform/process.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> existing_folders() {
  std::vector<std::string> out;
  for (const fs::path& f : quarn::assets::system_font_folders()) {
    std::error_code ec;
    if (fs::is_directory(f, ec)) out.push_back(f.string());
  }
  return out;
}

void BM_SystemFontFaces(benchmark::State& state) {
  std::size_t faces = 0;
  for (auto _ : state) {
    auto found = quarn::assets::system_font_faces();
    faces = found.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_SystemFontFaces)->Unit(benchmark::kMillisecond);

// The reference: family and style of each face, output discarded.
void BM_FcScanReference(benchmark::State& state) {
  quarn::platform::Command scan;
  scan.program = "fc-scan";
  scan.args = {"--format", "%{family}|%{style}\\n"};
  for (const std::string& f : existing_folders()) scan.args.push_back(f);
  scan.stdout_mode = quarn::platform::Stdio::Null;
  for (auto _ : state) {
    auto status = quarn::platform::run(scan);
    if (!status || !status->success()) state.SkipWithError("fc-scan failed");
  }
}
BENCHMARK(BM_FcScanReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
