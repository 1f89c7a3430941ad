// One hour of 48 kHz stereo through our loudness meter and through libebur128
// (integrated, range, sample peak and true peak) in the same run, streamed in
// 4,096-frame pushes from a repeating 10 s noise-and-tone loop.
#include "quarn/audio/loudness.hpp"

#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <ebur128.h>

namespace {

constexpr uint32_t kRate = 48000;
// Interleaved layout: a frame is one sample for each channel, so buffer offsets are frames times
// kChannels.
constexpr size_t kChannels = 2;
constexpr size_t kSeconds = 3600;
constexpr size_t kLoopSeconds = 10;
constexpr size_t kPush = 4096;

// Built once and then shared, with a fixed seed, so both meters are fed identical samples and
// their loudness figures can be compared. At 440 Hz, 10 s holds exactly 4,400 cycles, so the tone
// has no phase jump where the loop restarts.
const std::vector<float>& loop_samples() {
  static const std::vector<float> samples = [] {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-0.1f, 0.1f);
    std::vector<float> s(kLoopSeconds * kRate * kChannels);
    for (size_t i = 0; i < s.size(); ++i) {
      const size_t frame = i / kChannels;
      // Both channels get the same tone, since i = 0 and i = 1 both give frame 0, but each sample
      // draws its own noise. The sum stays within about 0.3, clear of full scale.
      s[i] = 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(frame) / kRate)) + u(rng);
    }
    return s;
  }();
  return samples;
}

template <typename Push>
void stream_hour(Push push) {
  const auto& loop = loop_samples();
  const size_t frames_total = kSeconds * kRate;
  const size_t loop_frames = loop.size() / kChannels;
  for (size_t f = 0; f < frames_total;) {
    const size_t at = f % loop_frames;
    // A push never crosses the loop's end, because the buffer is not circular. The loop has
    // 480,000 frames, so 117 full pushes reach frame 479,232 and the next one carries only the
    // remaining 768.
    const size_t n = std::min({kPush, loop_frames - at, frames_total - f});
    push(loop.data() + at * kChannels, n);
    f += n;
  }
}

void BM_QuarnLoudnessMeterHour(benchmark::State& state) {
  for (auto _ : state) {
    quarn::audio::LoudnessMeter meter(kRate, kChannels);
    // This meter counts samples where libebur128 counts frames: a full push is 8,192 here and
    // 4,096 there.
    stream_hour([&](const float* p, size_t frames) { meter.push_interleaved(p, frames * kChannels); });
    const auto r = std::move(meter).report();
    state.counters["integrated_lufs"] = r.integrated_lufs;
    state.counters["range_lu"] = r.loudness_range_lu;
    state.counters["true_peak_db"] = r.true_peak_dbtp;
  }
  // kIsRate divides by the measured time, so 3,600 s of audio handled in 2 s reads as 1,800.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuarnLoudnessMeterHour)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Libebur128Hour(benchmark::State& state) {
  for (auto _ : state) {
    // The mode flags decide what is computed while frames arrive; the queries below depend on
    // them.
    ebur128_state* st = ebur128_init(
        kChannels, kRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    stream_hour([&](const float* p, size_t frames) { ebur128_add_frames_float(st, p, frames); });
    double i = 0, lra = 0, tp = 0;
    ebur128_loudness_global(st, &i);
    ebur128_loudness_range(st, &lra);
    ebur128_true_peak(st, 0, &tp);
    state.counters["integrated_lufs"] = i;
    state.counters["range_lu"] = lra;
    // libebur128 gives the peak as linear amplitude, so it is converted to match the other meter's
    // decibels: 0.5 becomes about -6.0.
    state.counters["true_peak_db"] = 20.0 * std::log10(tp);
    ebur128_destroy(&st);
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(kSeconds) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Libebur128Hour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
