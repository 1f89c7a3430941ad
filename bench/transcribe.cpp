// Preparing one hour of stereo sound for the speech engine (PCM cache load, mono,
// 16 kHz, floats) against `ffmpeg -i IN.wav -ac 1 -ar 16000 -f f32le -` in the same
// run, and the engine's fixed cost per region on the generated test model beside the
// library's own matrix-multiplication timings as the machine's reference.
//
// QUARN_BENCH_DIR picks the scratch folder (default: the temp folder); the source and
// its PCM cache are made once and left there for later runs.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>

#include <sys/resource.h>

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

// CPU seconds (user and system) of this process, or of the children reaped so far.
double cpu_seconds(int who) {
  rusage u{};
  (void)getrusage(who, &u);
  const auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

// The CPU each iteration took, beside the wall time google-benchmark reports: the
// comparison with ffmpeg is one of CPU, and ffmpeg's is its child's.
void count_cpu(benchmark::State& state, double spent) {
  state.counters["cpu_s"] = benchmark::Counter(spent, benchmark::Counter::kAvgIterations);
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
  const double before = cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    auto samples = transcribe::load_transcription_audio(src, root);
    if (!samples) {
      state.SkipWithError(samples.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(samples->data());
  }
  count_cpu(state, cpu_seconds(RUSAGE_SELF) - before);
}

void BM_FfmpegHourToEngineForm(benchmark::State& state) {
  const fs::path src = hour_source();
  const double before = cpu_seconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!run_ffmpeg(
            {"-nostdin", "-loglevel", "error", "-i", src.string(), "-ac", "1", "-ar", "16000", "-f", "f32le", "-"})) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
  count_cpu(state, cpu_seconds(RUSAGE_CHILDREN) - before);
}

// The library's own matrix-multiplication table on this machine at the engine's
// thread count, printed whole; its F16 rows (the generated model's weight type)
// become counters, and the 1024 one scales the region figure below.
std::map<std::string, double>& reference_gflops() {
  static std::map<std::string, double> figures;
  return figures;
}

void BM_LibraryMulMatReference(benchmark::State& state) {
  std::string text;
  for (auto _ : state) text = transcribe::engine_reference_mul_mat(transcribe::transcriber_thread_count());
  std::cerr << text;
  static const std::regex row(R"((\d+) x\s+\d+: ([^\n]*))");
  static const std::regex cell(R"((\w+)\s+([0-9.]+) GFLOPS)");
  for (std::sregex_iterator r(text.begin(), text.end(), row), end; r != end; ++r) {
    const std::string cells = (*r)[2];
    for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c)
      if ((*c)[1] == "F16") reference_gflops()["f16_gflops_" + (*r)[1].str()] = std::stod((*c)[2]);
  }
  for (const auto& [name, value] : reference_gflops()) state.counters[name] = value;
}

// The fixed price of one region: the shortest utterance, padded as the engine pads it.
// whisper.cpp encodes a whole 30 s window whatever the region's length, so this is
// what every region costs before its length counts (the decode of random weights
// included). `ref_gflop` is the time per region times the reference's F16 rate at
// 1024: the work a region costs, comparable between machines.
void BM_EngineRegionOverhead(benchmark::State& state) {
  const std::int32_t threads = transcribe::transcriber_thread_count();
  auto engine = transcribe::load_whisper_model(QUARN_TEST_SPEECH_MODEL, "tiny-random", "en", threads);
  if (!engine) {
    state.SkipWithError(engine.error().message().c_str());
    return;
  }
  std::vector<float> tone(1600);  // 100 ms
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * std::sin(static_cast<float>(i) * 0.13f);
  std::size_t words = 0;
  std::chrono::duration<double> spent{0};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto found = (*engine)->transcribe(
        tone, [] { return false; }, [](float) {});
    spent += std::chrono::steady_clock::now() - t0;
    if (!found) {
      state.SkipWithError(found.error().message().c_str());
      break;
    }
    words += found->size();
  }
  const double per_region =
      spent.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["threads"] = threads;
  state.counters["words_per_region"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kAvgIterations);
  if (const auto it = reference_gflops().find("f16_gflops_1024"); it != reference_gflops().end())
    state.counters["ref_gflop"] = per_region * it->second;
}

}  // namespace

BENCHMARK(BM_PrepareHourForEngine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegHourToEngineForm)->Unit(benchmark::kMillisecond)->Iterations(3);
// The reference runs first so that the region figure can be scaled by it; it takes
// minutes (its F32 rows above all), the region tens of seconds on a busy machine.
BENCHMARK(BM_LibraryMulMatReference)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EngineRegionOverhead)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
