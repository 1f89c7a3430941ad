// Pitch-preserving stretch of 10 minutes of stereo at ×0.8 and ×1.25 against
// `ffmpeg -af atempo` and `rubberband -t` on the same input, in the same run. The
// references include reading and writing their WAV files; ours works in memory.
#include "quarn/audio/stretch/time_stretch.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "quarn/platform/process.hpp"

namespace fs = std::filesystem;

namespace {

// 48,000 frames a second for 600 seconds gives 28.8 million frames, so 57.6 million samples once
// both channels are interleaved.
constexpr std::size_t kFrames = 48000 * 600;

// Built on the first call and kept until exit, so the in-memory stretch and the WAV handed to the
// command-line tools hold identical samples.
const std::vector<std::int16_t>& input() {
  static const std::vector<std::int16_t> samples = [] {
    std::vector<std::int16_t> s(kFrames * 2);
    // The fixed seed repeats the same noise in each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::size_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      const double tone = std::sin(2 * std::numbers::pi * 220.0 * t) + 0.5 * std::sin(2 * std::numbers::pi * 331.0 * t);
      // The two sines sum to at most 1.5, so the peak is 8000 * 1.5 + 1500 = 13,500, inside the
      // 16-bit range without clamping.
      s[2 * i] = static_cast<std::int16_t>(std::lround(8000 * tone + 1500 * noise(rng)));
      s[2 * i + 1] = static_cast<std::int16_t>(std::lround(8000 * tone * 0.7 + 1500 * noise(rng)));
    }
    return s;
  }();
  return samples;
}

// The first call writes the file and later ones only return its path. The stream closes as the
// lambda returns, so the WAV is complete before a tool opens it.
fs::path wav_path() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / ("quarn-bench-stretch-" + std::to_string(::getpid()) + ".wav");
    const auto& s = input();
    const std::uint32_t data = static_cast<std::uint32_t>(s.size() * 2);
    std::ofstream out(p, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header: 36 bytes of remaining headers plus the
    // samples.
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(data);
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(data));
    return p;
  }();
  return path;
}

// A program that cannot start and one that exits with failure are treated alike: this benchmark is
// marked skipped and the others still run.
void run_or_skip(benchmark::State& state, const quarn::platform::Command& command) {
  for (auto _ : state) {
    auto status = quarn::platform::run(command);
    if (!status || !status->success()) {
      state.SkipWithError(("could not run " + command.program).c_str());
      return;
    }
  }
}

double speed_of(const benchmark::State& state) { return state.range(0) / 100.0; }

void BM_QuarnTimeStretch(benchmark::State& state) {
  const auto& s = input();
  // A faster speed needs fewer frames: 0.8 gives 36,000,000 and 1.25 gives 23,040,000.
  const auto out_frames = static_cast<std::uint64_t>(std::llround(kFrames / speed_of(state)));
  for (auto _ : state) benchmark::DoNotOptimize(quarn::audio::time_stretch(s, 2, out_frames));
}

void BM_FfmpegAtempo(benchmark::State& state) {
  // Calling wav_path() here, ahead of the timed loop, keeps generating and writing the input out
  // of the measurement.
  const fs::path out = wav_path().string() + ".atempo.wav";
  quarn::platform::Command c;
  c.program = "ffmpeg";
  c.stderr_mode = quarn::platform::Stdio::Null;
  c.arguments({"-nostdin", "-y", "-loglevel", "error", "-i"})
      .arg(wav_path().string())
      .arg("-af")
      .arg("atempo=" + std::to_string(speed_of(state)))
      .arg(out.string());
  run_or_skip(state, c);
  fs::remove(out);
}

void BM_RubberbandCli(benchmark::State& state) {
  const fs::path out = wav_path().string() + ".rubberband.wav";
  quarn::platform::Command c;
  c.program = "rubberband";
  c.stdout_mode = quarn::platform::Stdio::Null;
  c.stderr_mode = quarn::platform::Stdio::Null;
  // -t takes the time ratio: the output's length over the input's.
  c.arg("-t").arg(std::to_string(1.0 / speed_of(state))).arg(wav_path().string()).arg(out.string());
  run_or_skip(state, c);
  fs::remove(out);
}

// Real time is reported because the tools work in child processes, whose CPU time this process's
// own clock would miss.
BENCHMARK(BM_QuarnTimeStretch)->Arg(80)->Arg(125)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegAtempo)->Arg(80)->Arg(125)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RubberbandCli)->Arg(80)->Arg(125)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // Removed only after the last benchmark, since they share the file; the error_code form keeps a
  // failed removal from throwing.
  fs::remove(wav_path(), ec);
  return 0;
}
