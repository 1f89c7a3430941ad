// Ducking: the music tracks' clip gains keyframed down while the first audio track
// with clips has speech, found by the silence detector on the UI thread.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "quarn/audio/mix_plan.hpp"
#include "quarn/audio/silence.hpp"
#include "quarn/core/document/keyframe_time.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/audio/audio_pane.hpp"

namespace quarn::ui {
namespace {

using Keys = core::Animatable<float>::KeyframeList;

// A level in decibels; duck_gain_factor turns it into the multiplier that the keyframes use.
constexpr float kDuckDepthDb = -12.0f;

core::Keyframe<float> key(core::Time t, float v) { return {t, v, core::Interpolation::Linear}; }

}  // namespace

// Turns a timeline time into a time within the clip, held to the clip's extent. For a clip from 10
// s to 15 s, 8 s gives 0, 12 s gives 2 s and 20 s gives 5 s. An end before the start breaks the
// contract; a clip of no length gives 0 for every time.
core::Time clamp_to_clip_local(core::Time start, core::Time end, core::Time t) {
  const core::Time length = end - start;
  if (length < core::Time::ZERO) core::contract_violation("clip end before its start");
  const core::Time d = t - start;
  if (d < core::Time::ZERO) return core::Time::ZERO;
  if (d > length) return length;
  return d;
}

// Gain multiplies amplitude, hence the division by 20: -12 dB gives 10^-0.6, about 0.25.
float duck_gain_factor() noexcept { return std::pow(10.0f, kDuckDepthDb / 20.0f); }

// Rounds the end time to whole samples at the mix rate. The result is 0 for an empty timeline,
// which start_silence_analysis takes as nothing to analyse.
std::uint64_t analysis_length_samples(core::Time end) {
  const double samples = std::round(end.as_secs_f64() * static_cast<double>(core::kMixSampleRate));
  // Written as a negation so that NaN also ends up here; a plain `samples <= 0.0` would let it
  // through to the cast.
  if (!(samples > 0.0)) return 0;
  // 2^64 as a double: anything at or past it saturates.
  if (samples >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  // The value now lies above 0 and below 2^64, where the conversion is defined.
  return static_cast<std::uint64_t>(samples);
}

// Builds an envelope of 1 outside speech and `factor` inside it, then multiplies the clip's gain
// by it. With ramp R, a clip from 10 s to 20 s and speech from 12 s to 14 s, the envelope keys are
// 0: 1, 2-R: 1, 2: factor, 4: factor, 4+R: 1. Returns nullopt when no speech touches the clip, so
// the caller leaves its gain alone.
std::optional<core::Animatable<float>> ducked_gain(const core::Animatable<float>& gain, core::Time start,
                                                   core::Time end, std::span<const core::TimeRange> speech,
                                                   float factor) {
  const auto local = [&](core::Time t) { return clamp_to_clip_local(start, end, t); };
  // This first key holds full level up to the first ramp. It is also why a size of 1 after the
  // loop means that nothing overlapped.
  Keys envelope{key(core::Time::ZERO, 1.0f)};
  for (const core::TimeRange& r : speech) {
    const core::Time a = r.start, b = r.end();
    // Speech that ends exactly at the clip's start, or begins exactly at its end, does not count
    // as overlap.
    if (!(a < end && start < b)) continue;
    envelope.push_back(key(local(a - kDuckRamp), 1.0f));
    envelope.push_back(key(local(a), factor));
    envelope.push_back(key(local(b), factor));
    envelope.push_back(key(local(b + kDuckRamp), 1.0f));
  }
  if (envelope.size() == 1) return std::nullopt;
  // Two regions less than two ramps apart push keys out of time order. The sort is stable because
  // clamping can put several keys on one time: speech already running at the clip's start leaves
  // 1, 1, factor at 0, in that order.
  std::stable_sort(envelope.begin(), envelope.end(), [](const auto& x, const auto& y) { return x.time < y.time; });
  const auto env = core::Animatable<float>::keyframed(envelope);

  // The envelope's keyframes carry the gain as it stood at their times.
  Keys out;
  out.reserve(envelope.size());
  // A gain of 0.8 at a key where the envelope is 0.25 becomes 0.2.
  for (const core::Keyframe<float>& k : envelope) out.push_back(key(k.time, gain.value_at(k.time) * k.value));
  // A curve's own keyframes stay, scaled by the envelope; one at the time of an
  // envelope keyframe is already carried by it.
  if (const Keys* own = gain.keyframes()) {
    for (const core::Keyframe<float>& k : *own) {
      const bool taken = std::any_of(envelope.begin(), envelope.end(),
                                     [&](const auto& e) { return core::same_keyframe_time(e.time, k.time); });
      if (taken) continue;
      // Copied whole so that the keyframe keeps its own interpolation, which key() would replace
      // with Linear.
      core::Keyframe<float> scaled = k;
      scaled.value = k.value * env.value_at(k.time);
      out.push_back(scaled);
    }
    // The curve's own keyframes were appended behind the envelope's, so the two runs have to be
    // merged by time.
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.time < y.time; });
  }
  return core::Animatable<float>::keyframed(std::move(out));
}

// Takes the first audio track with clips as dialogue and the later ones as music. The detection
// runs within this call, and each early return leaves the document unchanged.
void duck_music_under_dialogue(core::EditorState& edit, MediaState& media, AnalysisState& analysis_state) {
  const core::Sequence* seq = active_sequence(edit);
  if (seq == nullptr) return;
  std::vector<std::size_t> audio_tracks;
  for (std::size_t i = 0; i < seq->tracks.size(); ++i) {
    const core::Track& t = seq->tracks[i];
    if (t.kind == core::TrackKind::Audio && !t.clips.empty()) audio_tracks.push_back(i);
  }
  if (audio_tracks.size() < 2) {
    edit.status_line = "Need a dialogue track and at least one music track";
    return;
  }
  const std::size_t dialogue = audio_tracks.front();
  const audio::AudioBufferMap buffers = sequence_cache_snapshot(media);
  std::vector<audio::MixSegment> inputs = audio::collect_mix_tracks(*seq, core::kMixSampleRate, buffers);
  // Drops the music's segments, since the detector would otherwise take sound on those tracks for
  // speech.
  std::erase_if(inputs, [&](const audio::MixSegment& s) { return s.track_index != dialogue; });
  if (inputs.empty()) {
    edit.status_line = "Dialogue track is empty";
    return;
  }
  const std::uint64_t length = analysis_length_samples(core::end_time(*seq));
  const audio::SilenceAnalysis analysis =
      audio::detect_sequence_silence(inputs, buffers, length, analysis_state.silence_params);
  std::vector<core::TimeRange> speech;
  for (const audio::SilenceSpan& s : analysis.sound)
    speech.push_back(core::TimeRange::from_samples_48k(s.start_frame, s.end_frame));
  if (speech.empty()) {
    edit.status_line = "No speech detected to duck under";
    return;
  }
  const float factor = duck_gain_factor();
  commit_sequence_edit(edit, [&](core::Sequence& s) {
    // Starts at 1 because entry 0 is the dialogue track. All the music tracks are changed within
    // this one edit.
    for (std::size_t i = 1; i < audio_tracks.size(); ++i) {
      core::Track& music = s.tracks[audio_tracks[i]];
      for (core::Clip& clip : music.clips.mut()) {
        const core::Time start = clip.timeline_start;
        if (auto ducked = ducked_gain(clip.gain, start, start + clip.timeline_duration(), speech, factor))
          clip.gain = std::move(*ducked);
      }
    }
  });
  // Counts the speech regions found, whether or not a music clip lies under them.
  edit.status_line = fmt::format("Ducked music {} dB under {} speech regions", kDuckDepthDb, speech.size());
}

}  // namespace quarn::ui
