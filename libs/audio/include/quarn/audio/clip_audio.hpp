#pragma once
// Clips as the mixer sees them: the segment a media clip plays, the key of its
// pitch-preserving render, and the segments of selected clips for the loudness tools.
// The audio buffer map belongs to the audio library; here it is only asked whether
// it holds a key.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarn/audio/mix_segment.hpp"
#include "quarn/core/document/clip.hpp"
#include "quarn/core/document/sequence.hpp"

namespace quarn::audio {

using HasAudioBuffer = std::function<bool(const std::string& key)>;

// The stretch key of a media clip that preserves pitch at a speed other than 1 and
// lasts at least 2048 samples at the rate; none otherwise.
[[nodiscard]] std::optional<std::string> stretch_key(const core::Clip& clip, std::uint32_t rate);

// The segment a clip plays at the rate with the gain factor given (the track gain,
// or 1 inside a bus); none for titles, art and stills. A loaded stretched render is
// played from its start at speed 1 in place of the source.
[[nodiscard]] std::optional<MixSegment> audio_segment(const core::Clip& clip, std::uint64_t track_index,
                                                      float gain_factor, std::uint32_t rate,
                                                      const HasAudioBuffer& has_buffer);

// The segments of the clips whose ids are in the set, at 48,000 Hz with factor 1, on
// unlocked audio tracks, walking tracks and clips in order; track indices count
// every track.
[[nodiscard]] std::vector<MixSegment> collect_selected_audio_segments(const std::vector<core::Track>& tracks,
                                                                      const std::set<std::string>& clip_ids,
                                                                      const HasAudioBuffer& has_buffer);

}  // namespace quarn::audio
