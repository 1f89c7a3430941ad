#pragma once
// Renders a mix plan into interleaved float blocks: plain segments, clips through
// their own chains, tracks through their bus chains and everything through the
// master chain. Every lock on the way is only tried; a busy one skips its step for
// this block, so the audio thread never waits for the UI thread. Filter state is
// reset when a render does not start where the previous one ended.

#include <cstddef>
#include <cstdint>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_plan.hpp"

namespace quarn::audio {

struct AudioGraph {
  // Overwrites out[0..n) with the plan's mix for the frames starting at position.
  static void render(const MixPlan& plan, const AudioBufferMap& buffers, std::uint64_t position, float* out,
                     std::size_t n, std::size_t channels) noexcept;

  // Adds one clip's sound, through its chain, into chunk[0..c); a is scratch space
  // of at least c samples.
  static void render_fx_segment(const FxSegment& fx, const AudioBufferMap& buffers, std::uint64_t p, float* chunk,
                                std::size_t c, std::size_t channels, float* a) noexcept;

  // Carries filter state and the expected position from the plan being replaced
  // into its successor, before the successor is published. Never waits.
  static void sync_tracks(MixPlan& fresh, const MixPlan& old) noexcept;
};

// Copies chain state when both locks are free; otherwise leaves the new chain as is.
void sync_locked_chain(const TryLock<AudioFxChain>& fresh, const TryLock<AudioFxChain>& old) noexcept;

}  // namespace quarn::audio
