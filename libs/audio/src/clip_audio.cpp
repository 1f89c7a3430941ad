/*
 * Turns timeline clips into segments for the mixer. Each media clip gets a key for its
 * time-stretched render if its speed and pitch setting call for one; when a buffer exists under
 * that key the segment plays it, otherwise it plays the source itself. Clips without media yield
 * no segment.
 */
#include "quarn/audio/clip_audio.hpp"

namespace quarn::audio {

std::optional<std::string> stretch_key(const core::Clip& clip, std::uint32_t rate) {
  const core::MediaContent* m = clip.media();
  // Most clips play at their own speed: no need to work out their length.
  if (!m || !stretch_applies(m->speed, m->preserve_pitch)) return std::nullopt;
  StretchKeyParts parts;
  parts.source_id = m->source_id;
  parts.src_in_num = m->src_in.num;
  parts.src_in_den = m->src_in.den;
  parts.src_out_num = m->src_out.num;
  parts.src_out_den = m->src_out.den;
  parts.speed = m->speed;
  parts.preserve_pitch = m->preserve_pitch;
  parts.is_media = true;
  // The clip's length at this rate is part of the key, so the same source span at another length
  // needs another render.
  parts.sample_count = clip.timeline_sample_count(rate);
  return stretch_key(parts);
}

std::optional<MixSegment> audio_segment(const core::Clip& clip, std::uint64_t track_index, float gain_factor,
                                        std::uint32_t rate, const HasAudioBuffer& has_buffer) {
  const core::MediaContent* m = clip.media();
  if (!m) return std::nullopt;
  MixSegment s;
  s.clip_id = clip.id;
  s.track_index = track_index;
  s.start_sample = clip.timeline_start.to_samples_floor(rate);
  s.length = clip.timeline_sample_count(rate);
  auto key = stretch_key(clip, rate);
  // Without a buffer for the key, the clip still sounds: the branch below reads the source at the
  // clip's speed, so its pitch shifts with the speed.
  if (key && has_buffer && has_buffer(*key)) {
    // The render already holds the source span stretched to the clip's length.
    s.source_key = std::move(*key);
    s.source_offset = 0;
    s.rate_factor = 1.0f;
  } else {
    s.source_key = m->source_id;
    // The source buffer starts at the source's beginning, so reading starts at src_in: half a
    // second at 48,000 Hz is frame 24,000.
    s.source_offset = m->src_in.to_samples_floor(rate);
    s.rate_factor = effective_speed(m->speed);
  }
  // Both caps use s.length, which must be set by now.
  s.fade_in = capped_fade(clip.fade_in.to_samples_floor(rate), s.length);
  s.fade_out = capped_fade(clip.fade_out.to_samples_floor(rate), s.length);
  const float* constant = clip.gain.constant_value();
  s.gain = segment_gain(gain_factor, constant ? std::optional<float>(*constant) : std::nullopt);
  s.gain_points = gain_points_in_samples(clip.gain, rate);
  s.cursor = 0;
  return s;
}

std::vector<MixSegment> collect_selected_audio_segments(const std::vector<core::Track>& tracks,
                                                        const std::set<std::string>& clip_ids,
                                                        const HasAudioBuffer& has_buffer) {
  std::vector<MixSegment> out;
  if (clip_ids.empty()) return out;
  // The index counts skipped tracks too, so a segment's track_index matches its place in tracks:
  // an audio track after one video track gets 1.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const core::Track& track = tracks[i];
    if (track.kind != core::TrackKind::Audio || track.locked) continue;
    for (const core::Clip& clip : track.clips) {
      if (!clip_ids.contains(clip.id)) continue;
      if (auto s = audio_segment(clip, i, 1.0f, core::kMixSampleRate, has_buffer)) out.push_back(std::move(*s));
    }
  }
  return out;
}

}  // namespace quarn::audio
