// PCM cache and waveform analysis of a one-hour stereo source, against the ffmpeg
// program decoding the same file to 48 kHz stereo 16-bit in the same run.
//
// QUARN_BENCH_DIR picks the scratch folder (default: the temp folder); the sources are
// made once with ffmpeg and left there for later runs.

#include "quarn/ingest/pcm_cache.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/core/value/time.hpp"
#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ingest/waveform.hpp"
#include "quarn/platform/process.hpp"

namespace fs = std::filesystem;
using namespace quarn;

namespace {

// Safe to call repeatedly, as creating a folder that already exists is not an error. Sources,
// cache and reference output all live below it.
fs::path bench_dir() {
  const char* base = std::getenv("QUARN_BENCH_DIR");
  fs::path d = fs::path(base ? base : fs::temp_directory_path().string()) / "quarn-bench-pcm";
  fs::create_directories(d);
  return d;
}

// False covers both a program that could not be run and one that ended with a failure status.
bool run_ffmpeg(std::vector<std::string> args) {
  platform::Command c = ffmpeg::ffmpeg_command();
  for (auto& a : args) c.arg(std::move(a));
  auto s = platform::run(c);
  return s && s->success();
}

// One hour of a stereo tone at the given rate, as 16-bit WAV.
fs::path source(int rate) {
  // The rate is part of the name, so the 48,000 and 44,100 Hz sources sit side by side. Only
  // existence is checked: after changing the recipe below, delete the old files or they will be
  // used again.
  const fs::path p = bench_dir() / ("hour-" + std::to_string(rate) + ".wav");
  if (!fs::exists(p)) {
    const std::string r = std::to_string(rate);
    // Two mono tones, 440 and 550 Hz, are joined into one stereo stream, so the channels differ.
    // At 48,000 Hz the hour comes to 3600 * 48000 * 2 channels * 2 bytes, about 691 MB.
    run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + r + ":duration=3600", "-f", "lavfi", "-i",
                "sine=frequency=550:sample_rate=" + r + ":duration=3600", "-filter_complex",
                "[0:a][1:a]join=inputs=2:channel_layout=stereo", "-c:a", "pcm_s16le", p.string()});
  }
  return p;
}

void BM_PcmCacheAndAnalysis(benchmark::State& state) {
  // range(0) is the sample rate given by Arg at registration. The source is made before the loop,
  // so generating it is never timed.
  const fs::path src = source(static_cast<int>(state.range(0)));
  const fs::path root = bench_dir() / "cache";
  for (auto _ : state) {
    state.PauseTiming();
    // The whole cache goes, PCM and analysis alike, so the calls below have to build rather than
    // load. The timer is paused because deleting files of this size takes time of its own.
    fs::remove_all(root);
    state.ResumeTiming();
    auto pcm = ingest::load_or_build_pcm_cache(src, root);
    if (!pcm) {
      state.SkipWithError(pcm.error().message().c_str());
      break;
    }
    // The analysis reads the PCM just obtained, so the figure covers both steps in the order an
    // uncached source needs them.
    auto analysis = ingest::load_or_build_analysis(src, *pcm, root);
    benchmark::DoNotOptimize(analysis);
  }
}

// The two halves apart: the PCM cache alone, then the analysis of a cached PCM.
void BM_PcmCacheOnly(benchmark::State& state) {
  const fs::path src = source(static_cast<int>(state.range(0)));
  const fs::path root = bench_dir() / "cache";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root);
    state.ResumeTiming();
    auto pcm = ingest::load_or_build_pcm_cache(src, root);
    if (!pcm) {
      state.SkipWithError(pcm.error().message().c_str());
      break;
    }
    // Using the sample pointer keeps the result observable, so the compiler cannot drop it as
    // unused.
    benchmark::DoNotOptimize(pcm->samples().data());
  }
}

void BM_AnalysisOnly(benchmark::State& state) {
  const fs::path src = source(static_cast<int>(state.range(0)));
  const fs::path root = bench_dir() / "cache";
  // Obtained once outside the timed loop; a PCM cache left by an earlier benchmark may serve here,
  // since its build time is not part of this figure.
  auto pcm = ingest::load_or_build_pcm_cache(src, root);
  if (!pcm) {
    state.SkipWithError(pcm.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Only the .analysis files are removed, so each pass analyses afresh while the cached PCM
    // stays in place.
    for (const auto& e : fs::directory_iterator(root))
      if (e.path().extension() == ".analysis") fs::remove(e.path());
    state.ResumeTiming();
    auto analysis = ingest::load_or_build_analysis(src, *pcm, root);
    benchmark::DoNotOptimize(analysis);
  }
}

void BM_FfmpegReference(benchmark::State& state) {
  const fs::path src = source(static_cast<int>(state.range(0)));
  const fs::path out = bench_dir() / "reference.raw";
  for (auto _ : state) {
    // Output is headerless 16-bit samples at the mix rate. A source already at that rate needs no
    // resampling, while the 44,100 Hz one does, which is why both rates are registered.
    if (!run_ffmpeg({"-i", src.string(), "-f", "s16le", "-ar", std::to_string(core::kMixSampleRate), "-ac", "2",
                     out.string()})) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
  // The folder outlives the run to keep the sources, so this large output has to be removed
  // explicitly.
  fs::remove(out);
}

}  // namespace

BENCHMARK(BM_PcmCacheAndAnalysis)
    ->Arg(core::kMixSampleRate)
    ->Arg(44100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_PcmCacheOnly)
    ->Arg(core::kMixSampleRate)
    ->Arg(44100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_AnalysisOnly)->Arg(core::kMixSampleRate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
// Real time is essential here: ffmpeg runs as a child process, whose CPU time does not show up in
// this process's own clock.
BENCHMARK(BM_FfmpegReference)
    ->Arg(core::kMixSampleRate)
    ->Arg(44100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
