// The playback mix under load: 32 tracks, each a clip through its own chain and a
// track bus with the full chain (equaliser, compressor, gate, limiter), all through
// a master chain, rendered in 512-frame stereo blocks at 48,000 Hz as the audio
// callback does. Reports the share of a block's real-time budget (512 / 48,000 s =
// 10.67 ms) used on average and by the worst block, and the same for the dry mix of
// the same segments as the reference. The worst block's CPU time and the number of
// blocks the scheduler interrupted tell waiting to run apart from work.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include "quarn/audio/graph.hpp"
#include "quarn/audio/mix_plan.hpp"
#include "quarn/audio/mixer.hpp"

namespace {

using namespace quarn::audio;

constexpr std::size_t kTracks = 32;
constexpr std::size_t kBlock = 512;
constexpr std::size_t kChannels = 2;
constexpr std::uint64_t kSeconds = 20;
constexpr double kBudgetSeconds = double(kBlock) / 48000.0;

ParamCurve constant(float v) { return ParamCurve{{}, v}; }

AudioEffectInput fx(std::string id, std::string kind, std::vector<std::pair<std::string, float>> params) {
  AudioEffectInput e;
  e.id = std::move(id);
  e.kind = std::move(kind);
  for (auto& [name, v] : params) e.params.emplace_back(name, constant(v));
  return e;
}

std::vector<AudioEffectInput> full_chain(const std::string& prefix) {
  return {fx(prefix + "-eq", "eq", {{"highpass_hz", 80}, {"low_db", 2}, {"mid_db", -3}, {"high_db", 1.5f}}),
          fx(prefix + "-comp", "compressor",
             {{"threshold_db", -18}, {"ratio", 3}, {"attack_ms", 10}, {"release_ms", 120}, {"makeup_db", 2}}),
          fx(prefix + "-gate", "gate", {{"threshold_db", -50}, {"hold_ms", 30}, {"release_ms", 100}}),
          fx(prefix + "-lim", "limiter", {{"ceiling_db", -1}})};
}

TrackMixInput video_track() {
  TrackMixInput t;
  t.kind = TrackKind::Video;
  return t;
}

struct Session {
  AudioBufferMap buffers;
  std::unique_ptr<MixPlan> plan;
};

std::unique_ptr<Session> make_session() {
  auto s = std::make_unique<Session>();
  SequenceMixInput seq;
  const std::uint64_t frames = kSeconds * 48000;
  for (std::size_t t = 0; t < kTracks; ++t) {
    const std::string key = "src" + std::to_string(t);
    std::vector<std::int16_t> samples(frames * 2);
    const double hz = 110.0 * double(t + 1);
    for (std::uint64_t i = 0; i < frames; ++i) {
      const double env = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 0.5 * double(i) / 48000.0);
      const auto v = static_cast<std::int16_t>(
          std::lround(20000.0 * env * std::sin(2.0 * std::numbers::pi * hz * double(i) / 48000.0)));
      samples[2 * i] = v;
      samples[2 * i + 1] = static_cast<std::int16_t>(-v);
    }
    s->buffers.emplace(key, std::make_shared<const AudioBuffer>(AudioBuffer::from_pcm(std::move(samples), 2)));
    MixSegment seg;
    seg.clip_id = "clip" + std::to_string(t);
    seg.source_key = key;
    seg.length = frames - 48000;
    seg.fade_in = 240;
    seg.fade_out = 240;
    seg.rate_factor = t % 4 == 0 ? 1.25f : 1.0f;
    seg.gain_points = {{0, 0.5f}, {frames / 2, 1.0f}, {frames, 0.7f}};
    TrackMixInput track;
    track.kind = TrackKind::Audio;
    track.gain = 0.2f;
    track.effects = full_chain("t" + std::to_string(t));
    track.clips.push_back(ClipMixInput{
        seg,
        1.0f,
        {fx(seg.clip_id + "-eq", "eq", {{"mid_db", 2}}),
         fx(seg.clip_id + "-comp", "compressor",
            {{"threshold_db", -12}, {"ratio", 2}, {"attack_ms", 5}, {"release_ms", 80}, {"makeup_db", 0}})}});
    seq.tracks.push_back(video_track());
    seq.tracks.push_back(std::move(track));
  }
  seq.master_effects = full_chain("master");
  s->plan = std::make_unique<MixPlan>(MixPlan::build(seq, 48000, kChannels));
  return s;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long involuntary_switches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nivcsw;
}

// Besides the wall time, each block's CPU time and whether the scheduler took the CPU
// away during it: on a loaded machine the worst wall time is mostly waiting to run,
// which the worst CPU time leaves out.
template <class Render>
void run_blocks(benchmark::State& state, Render render) {
  std::vector<float> out(kBlock * kChannels);
  const std::uint64_t end = (kSeconds - 1) * 48000 - kBlock;
  std::uint64_t pos = 0;
  double total = 0.0, worst = 0.0, worst_cpu = 0.0;
  std::int64_t blocks = 0, preempted = 0;
  for (auto _ : state) {
    const long s0 = involuntary_switches();
    const double c0 = thread_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    render(pos, out.data());
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_seconds();
    const long s1 = involuntary_switches();
    benchmark::DoNotOptimize(out.data());
    const double secs = std::chrono::duration<double>(t1 - t0).count();
    total += secs;
    worst = std::max(worst, secs);
    worst_cpu = std::max(worst_cpu, c1 - c0);
    preempted += s1 != s0;
    ++blocks;
    pos += kBlock;
    if (pos >= end) pos = 0;  // a jump: the filter reset is part of the cost
  }
  state.counters["budget_fraction"] = blocks ? total / double(blocks) / kBudgetSeconds : 0.0;
  state.counters["worst_block_fraction"] = worst / kBudgetSeconds;
  state.counters["worst_block_ms"] = worst * 1000.0;
  state.counters["worst_block_cpu_fraction"] = worst_cpu / kBudgetSeconds;
  state.counters["preempted_blocks"] = double(preempted);
  state.SetItemsProcessed(blocks * static_cast<std::int64_t>(kBlock));
}

void BM_FullChains32Tracks(benchmark::State& state) {
  auto s = make_session();
  run_blocks(state, [&](std::uint64_t pos, float* out) {
    AudioGraph::render(*s->plan, s->buffers, pos, out, kBlock * kChannels, kChannels);
  });
}

// Reference: the same 32 segments mixed dry, no effects.
void BM_Dry32Tracks(benchmark::State& state) {
  auto s = make_session();
  run_blocks(state, [&](std::uint64_t pos, float* out) {
    Mixer::render_block(s->plan->dry, s->buffers, pos, out, kBlock * kChannels, kChannels);
  });
}

}  // namespace

BENCHMARK(BM_FullChains32Tracks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Dry32Tracks)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_MAIN();
