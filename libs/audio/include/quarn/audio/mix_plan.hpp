#pragma once
// A sequence prepared for rendering: flat lists of segments in samples at one rate,
// with every audio effect instance holding its own filter state. Built on the UI
// thread after each edit and handed over whole; from then on only the lock-guarded
// parts change, and only the renderer changes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/audio/audio_fx.hpp"
#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_segment.hpp"
#include "quarn/audio/try_lock.hpp"
#include "quarn/core/document/sequence.hpp"

namespace quarn::audio {

// Chunk length of the effect path and the scratch buffers' frames per channel.
inline constexpr std::size_t kMixChunkFrames = 4096;

struct SequenceMixInput;

struct FxSegment {
  MixSegment segment;
  TryLock<AudioFxChain> chain;
};

struct MixBus {
  std::vector<MixSegment> segments;
  std::vector<FxSegment> fx_segments;
  std::uint64_t track_index = 0;
  TryLock<AudioFxChain> chain;
  float gain = 1.0f;
};

struct MixScratch {
  std::vector<float> a;
  std::vector<float> b;
};

struct MixPlan {
  std::vector<MixSegment> dry;         // every playable segment, no effects: the fallback
  std::vector<MixSegment> segments;    // clips without effects on tracks without effects
  std::vector<FxSegment> fx_segments;  // clips with effects on tracks without effects
  std::vector<MixBus> buses;           // tracks with effects
  TryLock<AudioFxChain> master;
  TryLock<MixScratch> scratch;
  TryLock<std::uint64_t> expected_position;  // where the next render should start
  std::uint64_t channels = 0;

  [[nodiscard]] bool has_effects() const noexcept { return !fx_segments.empty() || !buses.empty(); }

  // Everything is converted and allocated here, so that rendering needs neither.
  [[nodiscard]] static MixPlan build(const SequenceMixInput& sequence, std::uint32_t sample_rate,
                                     std::uint64_t channels);
  // The buffers decide only whether a clip's stretched render is there to play.
  [[nodiscard]] static MixPlan build(const core::Sequence& sequence, std::uint32_t sample_rate, std::uint64_t channels,
                                     const AudioBufferMap& buffers);
};

// The document side of a plan, per clip and per track. A clip's segment is built
// with gain factor 1 (its `gain` is ignored here); the plan applies the factor the
// clip's place calls for to `constant_gain`.
struct ClipMixInput {
  MixSegment segment;
  std::optional<float> constant_gain;  // the clip's constant gain; none when keyframed
  std::vector<AudioEffectInput> effects;
};

using core::TrackKind;

struct TrackMixInput {
  TrackKind kind = TrackKind::Audio;
  bool muted = false;
  bool solo = false;
  float gain = 1.0f;
  std::vector<AudioEffectInput> effects;
  std::vector<ClipMixInput> clips;  // only clips that play a media source
};

struct SequenceMixInput {
  std::vector<TrackMixInput> tracks;  // in sequence order, video tracks included
  std::vector<AudioEffectInput> master_effects;
};

// An audio track, not muted, and soloed whenever any audio track is.
[[nodiscard]] bool is_playable(const TrackMixInput& track, bool any_audio_solo) noexcept;
[[nodiscard]] bool any_audio_solo(const SequenceMixInput& sequence) noexcept;

// The segment of a clip placed on a track with the given gain factor.
[[nodiscard]] MixSegment place_segment(const ClipMixInput& clip, std::uint64_t track_index, float factor);

// The dry list: every clip of every playable track, track gain as the factor.
[[nodiscard]] std::vector<MixSegment> collect_mix_tracks(const SequenceMixInput& sequence);
[[nodiscard]] std::vector<MixSegment> collect_mix_tracks(const core::Sequence& sequence, std::uint32_t sample_rate,
                                                         const AudioBufferMap& buffers);

// The plan's view of a sequence: tracks in order, each media clip's segment built
// with factor 1 and its gain kept aside, every effect on the sample grid.
[[nodiscard]] SequenceMixInput mix_input_from_sequence(const core::Sequence& sequence, std::uint32_t sample_rate,
                                                       const AudioBufferMap& buffers);

}  // namespace quarn::audio
