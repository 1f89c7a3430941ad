/*
 * Renders one block of a mix plan: plain segments, clips with their own effects, buses with a
 * chain and a gain, and last the master chain. Shared state sits behind locks that are only tried,
 * so rendering never waits; a busy lock skips that step or falls back to the dry mix. The plan
 * also remembers where the next block should start, and a block elsewhere clears the effects'
 * state. When a new plan replaces an old one, sync_tracks carries over the chain states and that
 * expected position.
 */
#include "quarn/audio/graph.hpp"

#include <algorithm>

#include "quarn/audio/denormals.hpp"
#include "quarn/audio/mixer.hpp"

namespace quarn::audio {

namespace {

// A chain locked elsewhere is skipped and keeps its state for this block.
void reset_chain(const TryLock<AudioFxChain>& chain) noexcept {
  if (auto g = chain.try_lock()) g->reset();
}

// A seek, a scrub or a plan whose carried position differs: the filters must not
// ring on with the sound of another place.
void check_jump(const MixPlan& plan, std::uint64_t position, std::uint64_t frames) noexcept {
  auto expected = plan.expected_position.try_lock();
  if (!expected) return;
  // A block of 512 frames at 1000 stores 1512 below, so a following block at 1512 keeps the filter
  // memories and one at any other position clears them.
  if (position != *expected) {
    for (const auto& fx : plan.fx_segments) reset_chain(fx.chain);
    for (const auto& bus : plan.buses) {
      for (const auto& fx : bus.fx_segments) reset_chain(fx.chain);
      reset_chain(bus.chain);
    }
    reset_chain(plan.master);
  }
  *expected = position + frames;
}

void process_master(const MixPlan& plan, float* buf, std::size_t n, std::size_t channels,
                    std::uint64_t position) noexcept {
  // The master chain stays locked while it runs; if the lock is busy the block goes out without
  // it.
  if (auto master = plan.master.try_lock(); master && !master->empty()) {
    master->process(buf, n, channels, position);
  }
}

// Mixes the plan's separate dry list, which needs neither the scratch buffers nor the chains.
void render_fallback(const MixPlan& plan, const AudioBufferMap& buffers, std::uint64_t position, float* out,
                     std::size_t n, std::size_t channels) noexcept {
  Mixer::render_segments(plan.dry, buffers, position, out, n, channels, true);
}

}  // namespace

// Renders one clip alone into the scratch buffer a, runs its chain there and adds the result to
// chunk. The caller provides at least c samples in a; the old contents are overwritten.
void AudioGraph::render_fx_segment(const FxSegment& fx, const AudioBufferMap& buffers, std::uint64_t p, float* chunk,
                                   std::size_t c, std::size_t channels, float* a) noexcept {
  const MixSegment& s = fx.segment;
  const std::uint64_t m = c / channels;
  // The end saturates instead of wrapping, so a segment of enormous length still counts as
  // reaching past p.
  const std::uint64_t seg_end = s.start_sample > UINT64_MAX - s.length ? UINT64_MAX : s.start_sample + s.length;
  // Both ranges are half-open: a segment ending exactly at p, or starting at p + m, adds nothing.
  if (!(p < seg_end && s.start_sample < p + m)) return;
  std::fill(a, a + c, 0.0f);
  Mixer::render_segments({&s, 1}, buffers, p, a, c, channels, false);
  if (auto chain = fx.chain.try_lock()) {
    // Clip effects read their curves relative to the start of the clip, while bus and master
    // chains get the timeline position. A chunk that begins before the clip uses 0. If the lock is
    // busy, the clip is still mixed in without its effects.
    chain->process(a, c, channels, p > s.start_sample ? p - s.start_sample : 0);
  }
  // Gain curve and fades act after the clip's effects.
  const std::uint64_t first = std::max(p, s.start_sample);
  // Output past the segment's end is not added, so the ringing of a filter stops with the clip.
  const std::uint64_t last = std::min(p + m, seg_end);
  float gains[kEnvelopeFrames];
  for (std::uint64_t d = first; d < last; d += kEnvelopeFrames) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kEnvelopeFrames, last - d));
    segment_envelope_run(s, d - s.start_sample, n, gains);
    // Offset of this run in samples: with p = 1000, a clip starting at 1100 and 2 channels, the
    // first run begins at index 200.
    const std::size_t j0 = static_cast<std::size_t>(d - p) * channels;
    for (std::size_t i = 0; i < n; ++i) {
      const float g = gains[i];
      const std::size_t j = j0 + i * channels;
      for (std::size_t k = 0; k < channels; ++k) chunk[j + k] += g * a[j + k];
    }
  }
}

// Overwrites out completely, starting from silence. The order is plain segments, effect clips,
// buses, master.
void AudioGraph::render(const MixPlan& plan, const AudioBufferMap& buffers, std::uint64_t position, float* out,
                        std::size_t n, std::size_t channels) noexcept {
  if (n == 0) return;
  std::fill(out, out + n, 0.0f);
  if (channels == 0) return;
  const ScopedFlushDenormals flush;
  const bool effect_path = plan.has_effects();
  // A chain's state and the scratch buffers belong to the plan's channel count, so another layout
  // gets the dry mix. Returning before check_jump leaves the expected position unchanged.
  if (effect_path && channels != plan.channels) {
    render_fallback(plan, buffers, position, out, n, channels);
    return;
  }
  const std::size_t frames = n / channels;
  check_jump(plan, position, frames);

  if (!effect_path) {
    Mixer::render_segments(plan.segments, buffers, position, out, n, channels, true);
    process_master(plan, out, n, channels, position);
    return;
  }

  // The scratch lock is held through the whole loop, because a and b are reused for each chunk.
  auto scratch = plan.scratch.try_lock();
  if (!scratch) {
    render_fallback(plan, buffers, position, out, n, channels);
    return;
  }
  float* a = scratch->a.data();
  float* b = scratch->b.data();
  // Effects read their curves once per process call, so working in chunks lets automation move
  // within a long block. It also bounds how much of a and b is needed.
  for (std::size_t done = 0; done < frames; done += kMixChunkFrames) {
    const std::size_t chunk_frames = std::min(kMixChunkFrames, frames - done);
    const std::uint64_t p = position + done;
    const std::size_t c = chunk_frames * channels;
    float* chunk = out + done * channels;
    Mixer::render_segments(plan.segments, buffers, p, chunk, c, channels, true);
    for (const auto& fx : plan.fx_segments) render_fx_segment(fx, buffers, p, chunk, c, channels, a);
    for (const auto& bus : plan.buses) {
      // The buses share b, so it must be cleared before each one or the previous bus would be
      // mixed in twice.
      std::fill(b, b + c, 0.0f);
      Mixer::render_segments(bus.segments, buffers, p, b, c, channels, true);
      for (const auto& fx : bus.fx_segments) render_fx_segment(fx, buffers, p, b, c, channels, a);
      if (auto chain = bus.chain.try_lock()) chain->process(b, c, channels, p);
      for (std::size_t i = 0; i < c; ++i) chunk[i] += b[i] * bus.gain;
    }
    process_master(plan, chunk, c, channels, p);
  }
}

// If either lock is busy nothing is copied, and the fresh chain goes on from the state it has.
void sync_locked_chain(const TryLock<AudioFxChain>& fresh, const TryLock<AudioFxChain>& old) noexcept {
  auto to = fresh.try_lock();
  if (!to) return;
  auto from = old.try_lock();
  if (!from) return;
  to->copy_state_from(*from);
}

namespace {

// Searches the direct clips and then those in the buses, so a clip that moved between the two
// still finds its old state.
const FxSegment* find_old_fx(const MixPlan& old, const std::string& clip_id) noexcept {
  for (const auto& fx : old.fx_segments) {
    if (fx.segment.clip_id == clip_id) return &fx;
  }
  for (const auto& bus : old.buses) {
    for (const auto& fx : bus.fx_segments) {
      if (fx.segment.clip_id == clip_id) return &fx;
    }
  }
  return nullptr;
}

}  // namespace

// Clips are matched by clip id and buses by track index, the first match winning; those without a
// match keep their fresh state.
void AudioGraph::sync_tracks(MixPlan& fresh, const MixPlan& old) noexcept {
  auto sync_fx = [&old](const FxSegment& fx) {
    if (const FxSegment* match = find_old_fx(old, fx.segment.clip_id)) sync_locked_chain(fx.chain, match->chain);
  };
  for (const auto& fx : fresh.fx_segments) sync_fx(fx);
  for (const auto& bus : fresh.buses) {
    for (const auto& fx : bus.fx_segments) sync_fx(fx);
  }
  for (const auto& bus : fresh.buses) {
    for (const auto& old_bus : old.buses) {
      if (old_bus.track_index != bus.track_index) continue;
      sync_locked_chain(bus.chain, old_bus.chain);
      break;
    }
  }
  sync_locked_chain(fresh.master, old.master);
  // Without this the first block of the fresh plan could look like a jump, and check_jump would
  // clear the state just copied.
  auto to = fresh.expected_position.try_lock();
  auto from = old.expected_position.try_lock();
  if (to && from) *to = *from;
}

}  // namespace quarn::audio
