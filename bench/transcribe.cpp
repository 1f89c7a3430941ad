// Preparing one hour of stereo sound for the speech engine (PCM cache load, mono,
// 16 kHz, floats) against `ffmpeg -i IN.wav -ac 1 -ar 16000 -f f32le -` in the same
// run, and the engine's cost per region on the generated test model beside the
// library's own matrix-multiplication timings as the machine's reference.
//
// QUARN_BENCH_DIR picks the scratch folder (default: the temp folder); the source and
// its PCM cache are made once and left there for later runs.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ingest/pcm_cache.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/transcribe/prepare.hpp"
#include "quarn/transcribe/whisper_engine.hpp"

namespace fs = std::filesystem;
using namespace quarn;

namespace {

fs::path bench_dir() {
  const char* base = std::getenv("QUARN_BENCH_DIR");
  fs::path d = fs::path(base ? base : fs::temp_directory_path().string()) / "quarn-bench-transcribe";
  fs::create_directories(d);
  return d;
}

bool run_ffmpeg(std::vector<std::string> args) {
  platform::Command c = ffmpeg::ffmpeg_command();
  for (auto& a : args) c.arg(std::move(a));
  c.stdout_mode = platform::Stdio::Null;
  auto s = platform::run(c);
  return s && s->success();
}

// One hour of a stereo tone at 48 kHz as 16-bit WAV.
fs::path hour_source() {
  const fs::path p = bench_dir() / "hour-48000.wav";
  if (!fs::exists(p)) {
    run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3600", "-f", "lavfi", "-i",
                "sine=frequency=550:sample_rate=48000:duration=3600", "-filter_complex",
                "[0:a][1:a]join=inputs=2:channel_layout=stereo", "-c:a", "pcm_s16le", p.string()});
  }
  return p;
}

// The PCM cache is built before timing: what is measured is the work done for a
// source already cached before its first region (on the worker thread, since this
// takes seconds for an hour).
void BM_PrepareHourForEngine(benchmark::State& state) {
  const fs::path src = hour_source();
  const fs::path root = bench_dir() / "cache";
  if (auto warm = ingest::load_or_build_pcm_cache(src, root); !warm) {
    state.SkipWithError(warm.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto pcm = ingest::load_or_build_pcm_cache(src, root);
    if (!pcm) {
      state.SkipWithError(pcm.error().message().c_str());
      break;
    }
    auto samples = transcribe::engine_samples(pcm->samples(), pcm->channels());
    benchmark::DoNotOptimize(samples.data());
  }
}

void BM_FfmpegHourToEngineForm(benchmark::State& state) {
  const fs::path src = hour_source();
  for (auto _ : state) {
    if (!run_ffmpeg(
            {"-nostdin", "-loglevel", "error", "-i", src.string(), "-ac", "1", "-ar", "16000", "-f", "f32le", "-"})) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
}

// One second of tone through the engine: load once, then one region per iteration.
void BM_EngineOneRegion(benchmark::State& state) {
  auto engine = transcribe::load_whisper_model(QUARN_TEST_SPEECH_MODEL, "tiny-random", "en",
                                               transcribe::transcriber_thread_count());
  if (!engine) {
    state.SkipWithError(engine.error().message().c_str());
    return;
  }
  std::vector<float> tone(16000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * std::sin(static_cast<float>(i) * 0.13f);
  for (auto _ : state) {
    auto words = (*engine)->transcribe(
        tone, [] { return false; }, [](float) {});
    benchmark::DoNotOptimize(words);
  }
}

void BM_LibraryMulMatReference(benchmark::State& state) {
  std::string text;
  for (auto _ : state) text = transcribe::engine_reference_mul_mat(transcribe::transcriber_thread_count());
  std::cerr << text;
}

}  // namespace

BENCHMARK(BM_PrepareHourForEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegHourToEngineForm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineOneRegion)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LibraryMulMatReference)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
