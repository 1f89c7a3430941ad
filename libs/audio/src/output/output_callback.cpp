/*
 * Fills one device block with sound per call. output_callback measures the latency, chooses
 * between silence, scrubbing and normal playback, renders, fades from the last block's gain to the
 * new one and records its timing. The gain kept in the shared record links one call to the next,
 * so starting and stopping each take one block of fade. output_callback_i16 runs the same code
 * into a float scratch buffer and converts the result.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "quarn/audio/graph.hpp"
#include "quarn/audio/output/output.hpp"

namespace quarn::audio {

namespace {

// NaN and negative values give 0. The literal below rounds to 2^64, so what reaches the cast fits.
std::uint64_t saturating_u64(double x) noexcept {
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(x);
}

// A playback time 10 ms after the callback gives 480 frames at 48,000 Hz.
std::uint64_t measure_latency(const platform::AudioTimestamps& when, std::uint32_t rate) noexcept {
  if (when.playback <= when.callback) return 0;
  const std::chrono::duration<double> ahead = when.playback - when.callback;
  return saturating_u64(ahead.count() * static_cast<double>(rate));
}

void apply_ramp(float* block, std::size_t frames, std::size_t c, float from, float to) noexcept {
  for (std::size_t i = 0; i < frames; ++i) {
    // The first frame gets exactly from, and the last stops a little short of to, where the next
    // block takes over.
    const float x = std::fmin(static_cast<float>(i) / static_cast<float>(frames), 1.0f);
    const float g = (0.5f - 0.5f * cosf(std::numbers::pi_v<float> * x)) * (to - from) + from;
    for (std::size_t ch = 0; ch < c; ++ch) block[i * c + ch] *= g;
  }
}

void keep_statistics(OutputShared& shared, std::chrono::steady_clock::time_point started,
                     std::uint64_t budget_us) noexcept {
  const auto elapsed_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
  const auto elapsed = static_cast<std::uint64_t>(elapsed_ns > 0 ? elapsed_ns / 1000 : 0);
  shared.callback_count.fetch_add(1, std::memory_order_relaxed);
  if (elapsed > budget_us) shared.late_count.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t worst = shared.worst_callback_us.load(std::memory_order_relaxed);
  // A failed exchange reloads worst, so the loop ends once this time is stored or one at least as
  // long is found.
  while (elapsed > worst && !shared.worst_callback_us.compare_exchange_weak(worst, elapsed)) {
  }
}

}  // namespace

void output_callback(OutputShared& shared, float* block, std::size_t n, CallbackContext& context,
                     const platform::AudioTimestamps& when, std::uint32_t rate, std::size_t channels) {
  const std::uint64_t latency = measure_latency(when, rate);
  shared.latency_frames.store(latency, std::memory_order_relaxed);

  const auto buffers = shared.buffers.read();
  const bool scrubbing = shared.scrubbing.load(std::memory_order_relaxed);
  const bool playing = shared.playing.load(std::memory_order_relaxed);
  // Read before store_gain replaces it: this is the gain at which the previous block's fade ended.
  const float from = shared.gain();
  if (!scrubbing) context.shuttle.active = false;
  // After a pause one more block is rendered, fading from 1 to 0. The blocks after it leave here,
  // so the position stands still and no timing is recorded.
  if (!scrubbing && !playing && from <= kOutputSilentGain) {
    std::fill(block, block + n, 0.0f);
    return;
  }
  const std::size_t frames = channels == 0 ? 0 : n / channels;
  if (frames == 0) return;

  const auto started = std::chrono::steady_clock::now();
  // 480 frames at 48,000 Hz allow 10,000 microseconds; a zero rate sets a limit that no call can
  // exceed.
  const std::uint64_t budget_us =
      rate == 0 ? UINT64_MAX : saturating_u64(static_cast<double>(frames) / static_cast<double>(rate) * 1e6);
  static const AudioBufferMap kNoBuffers;
  const AudioBufferMap& map = buffers && *buffers ? **buffers : kNoBuffers;

  float to = 0.0f;
  if (scrubbing) {
    to = std::fabs(shared.shuttle_rate()) >= 0.01 ? 1.0f : 0.0f;
    shared.store_gain(to);
    if (!context.shuttle.active) context.shuttle.activate(shared);
    context.shuttle.render(shared, map, block, n, channels, latency);
  } else {
    to = playing ? 1.0f : 0.0f;
    shared.store_gain(to);
    std::uint64_t start = shared.position.load(std::memory_order_relaxed);
    {
      const auto plan = shared.mix.read();
      if (plan) {
        AudioGraph::render(*plan, map, start, block, n, channels);
      } else {
        std::fill(block, block + n, 0.0f);
      }
    }
    // A seek that landed during the render wins over the advance.
    if (shared.position.compare_exchange_strong(start, start + frames)) {
      shared.block_frames.store(frames, std::memory_order_relaxed);
      shared.position_moved_ns.store(started.time_since_epoch().count(), std::memory_order_release);
    }
  }
  if (from < 1.0f || to < 1.0f) apply_ramp(block, frames, channels, from, to);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(block[i])) block[i] = 0.0f;
  }
  keep_statistics(shared, started, budget_us);
}

void output_callback_i16(OutputShared& shared, std::int16_t* block, std::size_t n, CallbackContext& context,
                         const platform::AudioTimestamps& when, std::uint32_t rate, std::size_t channels) {
  // Grows just for blocks larger than the size set aside when the stream was opened.
  if (context.scratch.size() < n) context.scratch.resize(n, 0.0f);
  float* scratch = context.scratch.data();
  // A block shorter than a frame is left as it was, like a float stream's.
  const std::size_t frames = channels == 0 ? 0 : n / channels;
  const bool silent = !shared.scrubbing.load(std::memory_order_relaxed) &&
                      !shared.playing.load(std::memory_order_relaxed) && shared.gain() <= kOutputSilentGain;
  output_callback(shared, scratch, n, context, when, rate, channels);
  // When no whole frame fits, output_callback leaves scratch holding whatever was there, except on
  // its silent exit, which writes zeros that may be converted.
  if (frames == 0 && !silent) return;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = scratch[i];
    if (std::isnan(x)) {
      block[i] = 0;
      continue;
    }
    // 1.0 becomes 32,767 and -1.0 becomes -32,767. The cast drops the fraction, so 0.5 gives
    // 16,383.
    const float scaled = std::clamp(std::clamp(x, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
    block[i] = static_cast<std::int16_t>(scaled);
  }
}

}  // namespace quarn::audio
