// From the document's sequence to the plan's input, on the UI thread.

#include "quarn/audio/clip_audio.hpp"
#include "quarn/audio/mix_plan.hpp"

namespace quarn::audio {

// Converts without deciding what is heard: muted and solo are carried along as they are. The rate
// is used for both segments and effects, so it must be the rate the plan is built for.
SequenceMixInput mix_input_from_sequence(const core::Sequence& sequence, std::uint32_t rate,
                                         const AudioBufferMap& buffers) {
  // Holds a reference to buffers, which is fine as it is used only within this call.
  const HasAudioBuffer has_buffer = [&buffers](const std::string& key) { return buffers.contains(key); };
  SequenceMixInput in;
  in.tracks.reserve(sequence.tracks.size());
  for (std::size_t i = 0; i < sequence.tracks.size(); ++i) {
    const core::Track& track = sequence.tracks[i];
    TrackMixInput t;
    t.kind = track.kind;
    t.muted = track.muted;
    t.solo = track.solo;
    t.gain = track.gain;
    // Video tracks never play; their clips and effects are not worth converting.
    if (track.kind == TrackKind::Audio) {
      t.effects = audio_effect_inputs(track.effects, rate);
      for (const core::Clip& clip : track.clips) {
        auto segment = audio_segment(clip, i, 1.0f, rate, has_buffer);
        // A clip that yields no segment is left out of its track without an error.
        if (!segment) continue;
        // Null when the gain has no single constant value; the clip input then carries an empty
        // optional instead of a number.
        const float* constant = clip.gain.constant_value();
        t.clips.push_back(ClipMixInput{std::move(*segment), constant ? std::optional<float>(*constant) : std::nullopt,
                                       audio_effect_inputs(clip.effects, rate)});
      }
    }
    // Video tracks are added as well, without clips, so that index i means the same track here and
    // in the sequence.
    in.tracks.push_back(std::move(t));
  }
  in.master_effects = audio_effect_inputs(sequence.master_effects, rate);
  return in;
}

MixPlan MixPlan::build(const core::Sequence& sequence, std::uint32_t rate, std::uint64_t channels,
                       const AudioBufferMap& buffers) {
  return build(mix_input_from_sequence(sequence, rate, buffers), rate, channels);
}

std::vector<MixSegment> collect_mix_tracks(const core::Sequence& sequence, std::uint32_t rate,
                                           const AudioBufferMap& buffers) {
  return collect_mix_tracks(mix_input_from_sequence(sequence, rate, buffers));
}

}  // namespace quarn::audio
