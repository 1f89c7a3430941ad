/*
 * Turns a sequence's tracks and clips into the lists that get mixed. build() first lists the
 * playable clips without effects in dry, then goes through the same clips again and sorts them by
 * whether the clip or its track has effects. A track with effects gets a bus of its own; clips of
 * other tracks go straight into the plan.
 */
#include "quarn/audio/mix_plan.hpp"

namespace quarn::audio {

bool any_audio_solo(const SequenceMixInput& sequence) noexcept {
  for (const auto& t : sequence.tracks) {
    if (t.kind == TrackKind::Audio && t.solo) return true;
  }
  return false;
}

// Mute wins over solo. A track with both set stays silent, yet it still counts in any_audio_solo
// and so silences the tracks without solo.
bool is_playable(const TrackMixInput& track, bool any_solo) noexcept {
  return track.kind == TrackKind::Audio && !track.muted && (!any_solo || track.solo);
}

MixSegment place_segment(const ClipMixInput& clip, std::uint64_t track_index, float factor) {
  MixSegment s = clip.segment;
  s.track_index = track_index;
  s.gain = segment_gain(factor, clip.constant_gain);
  s.cursor = 0;
  return s;
}

std::vector<MixSegment> collect_mix_tracks(const SequenceMixInput& sequence) {
  const bool solo = any_audio_solo(sequence);
  std::vector<MixSegment> out;
  for (std::size_t i = 0; i < sequence.tracks.size(); ++i) {
    const auto& track = sequence.tracks[i];
    if (!is_playable(track, solo)) continue;
    // i counts skipped tracks too, so track_index stays the track's position in the sequence.
    for (const auto& clip : track.clips) out.push_back(place_segment(clip, i, track.gain));
  }
  return out;
}

static AudioFxChain make_chain(const std::vector<AudioEffectInput>& effects, std::uint32_t rate) {
  return AudioFxChain{collect_audio_effect_params(effects), rate};
}

MixPlan MixPlan::build(const SequenceMixInput& sequence, std::uint32_t rate, std::uint64_t channels) {
  MixPlan plan;
  plan.dry = collect_mix_tracks(sequence);
  const bool solo = any_audio_solo(sequence);
  for (std::size_t i = 0; i < sequence.tracks.size(); ++i) {
    const auto& track = sequence.tracks[i];
    if (!is_playable(track, solo)) continue;
    AudioFxChain track_chain = make_chain(track.effects, rate);
    std::optional<MixBus> bus;
    float factor = track.gain;
    if (!track_chain.empty()) {
      bus.emplace();
      bus->track_index = i;
      bus->chain.unshared() = std::move(track_chain);
      bus->gain = track.gain > 0.0f ? track.gain : 0.0f;  // NaN too
      factor = 1.0f;                                      // the track gain goes on the bus output, once
    }
    for (const auto& clip : track.clips) {
      MixSegment segment = place_segment(clip, i, factor);
      AudioFxChain clip_chain = make_chain(clip.effects, rate);
      // Track effects choose between bus and plan, and the clip's own effects choose between the
      // plain and the fx list.
      auto& plain = bus ? bus->segments : plan.segments;
      auto& with_fx = bus ? bus->fx_segments : plan.fx_segments;
      if (clip_chain.empty()) {
        plain.push_back(std::move(segment));
      } else {
        with_fx.push_back(FxSegment{std::move(segment), TryLock<AudioFxChain>(std::move(clip_chain))});
      }
    }
    if (bus) plan.buses.push_back(std::move(*bus));
  }
  plan.master.unshared() = make_chain(sequence.master_effects, rate);
  // This comes after the master chain and all lists are filled, because it asks the finished plan.
  // Allocating the scratch buffers now, one chunk for all channels, means a plan with effects
  // already has them when it is published.
  if (plan.has_effects()) {
    plan.scratch.unshared().a.assign(channels * kMixChunkFrames, 0.0f);
    plan.scratch.unshared().b.assign(channels * kMixChunkFrames, 0.0f);
  }
  plan.expected_position.unshared() = 0;
  plan.channels = channels;
  return plan;
}

}  // namespace quarn::audio
