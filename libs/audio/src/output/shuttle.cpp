/*
 * Plays scrubbed audio by stitching short grains that follow a moving anchor. After reserve sizes
 * the buffers, activate resets the state and render fills blocks. For each grain, render mixes the
 * natural continuation of the last one and a search area around the target, lets wsola_best_offset
 * choose the best match, and crossfades into it. Samples beyond the block wait in pending for the
 * next call.
 */
#include "quarn/audio/output/shuttle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quarn/audio/mixer.hpp"
#include "quarn/audio/output/output.hpp"
#include "quarn/audio/stretch/time_stretch.hpp"

namespace quarn::audio {

namespace {

constexpr std::uint64_t kMaxFrame = UINT64_MAX;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > kMaxFrame - b ? kMaxFrame : a + b;
}

std::uint64_t to_frame(double t) noexcept {
  // The negated test sends NaN to 0 along with negatives; the bound below rounds to 2^64, which a
  // cast could not represent.
  if (!(t > 0.0)) return 0;
  if (t >= 18446744073709551615.0) return kMaxFrame;
  return static_cast<std::uint64_t>(t);
}

}  // namespace

void ShuttleRenderer::reserve(std::size_t channels, std::size_t max_block_frames) {
  pending.reserve((max_block_frames + 2 * kShuttleGrainFrames) * channels);
  continuation.reserve(kShuttleGrainFrames * channels);
  search.reserve(kShuttleSearchFrames * channels);
}

void ShuttleRenderer::activate(const OutputShared& shared) noexcept {
  pending.clear();
  const std::uint64_t anchor = shared.shuttle_anchor.load(std::memory_order_relaxed);
  // Stepping back one grain makes the first continuation start at the anchor itself, or at one
  // grain when the anchor is too close to 0.
  read_pos = anchor < kShuttleGrainFrames ? 0 : anchor - kShuttleGrainFrames;
  active = true;
}

void ShuttleRenderer::render(const OutputShared& shared, const AudioBufferMap& buffers, float* block, std::size_t n,
                             std::size_t c, std::uint64_t latency) {
  if (c == 0) {
    std::fill(block, block + n, 0.0f);
    return;
  }
  while (pending.size() < n) {
    const std::size_t q = pending.size() / c;
    const std::size_t base = pending.size();
    pending.resize(base + kShuttleGrainFrames * c, 0.0f);
    const auto plan = shared.mix.read();

    const double rate = shared.shuttle_rate();
    // Aims at where playback will be once this grain is heard: with q 0, latency 480 and rate 2
    // the target lies 960 frames past the anchor, unless the limit cuts it.
    const double drift =
        std::clamp(static_cast<double>(saturating_add(q, latency)) * rate, -kShuttleDriftLimit, kShuttleDriftLimit);
    const double anchor = static_cast<double>(shared.shuttle_anchor.load(std::memory_order_relaxed));
    const std::uint64_t target = to_frame(std::fmax(anchor + drift, 0.0));

    continuation.assign(kShuttleGrainFrames * c, 0.0f);
    const std::uint64_t search_start = target < kShuttleHalfWidth ? 0 : target - kShuttleHalfWidth;
    search.assign(kShuttleSearchFrames * c, 0.0f);
    if (plan) {
      Mixer::render_segments(plan->dry, buffers, saturating_add(read_pos, kShuttleGrainFrames), continuation.data(),
                             continuation.size(), c, true);
      Mixer::render_segments(plan->dry, buffers, search_start, search.data(), search.size(), c, true);
    }
    const std::size_t k = wsola_best_offset(continuation, search, c, 2 * kShuttleHalfWidth);
    read_pos = saturating_add(search_start, k);

    // w rises from 0 to 1, so the grain starts exactly on the continuation and no step is heard at
    // the join.
    for (std::size_t i = 0; i < kShuttleGrainFrames; ++i) {
      const float x = std::fmin(static_cast<float>(i) / static_cast<float>(kShuttleGrainFrames), 1.0f);
      const float w = 0.5f - 0.5f * cosf(std::numbers::pi_v<float> * x);
      for (std::size_t ch = 0; ch < c; ++ch) {
        pending[(q + i) * c + ch] = continuation[i * c + ch] * (1.0f - w) + search[(k + i) * c + ch] * w;
      }
    }
  }
  std::copy_n(pending.begin(), n, block);
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace quarn::audio
