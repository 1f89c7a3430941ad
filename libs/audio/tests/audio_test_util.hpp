/*
 * Builders that nest as the mixer's input does: a segment goes into a clip, clips go into a track,
 * and effects attach to either. Effect parameters become curves without points, so a test sees one
 * value at whatever position it mixes.
 */
#pragma once
// Small fixtures shared by the mix tests: buffers from sample lists, segments and
// effect inputs with constant parameters.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_plan.hpp"

namespace quarn::audio::testing {

// The sample rate the tests mix, detect and measure at.
inline constexpr std::uint32_t kRate = 48000;

// The samples are interleaved and become const once shared, so several clips can use one buffer
// without changing it for each other.
inline SharedAudioBuffer make_buffer(std::vector<std::int16_t> samples, std::uint64_t channels) {
  return std::make_shared<const AudioBuffer>(AudioBuffer::from_pcm(std::move(samples), channels));
}

inline std::vector<std::int16_t> constant_samples(std::size_t frames, std::size_t channels, std::int16_t v) {
  return std::vector<std::int16_t>(frames * channels, v);
}

inline MixSegment segment(std::string key, std::uint64_t start, std::uint64_t length, float speed = 1.0f,
                          std::uint64_t offset = 0) {
  MixSegment s;
  // Built before the move below, which leaves `key` unspecified.
  s.clip_id = "c-" + key;
  s.source_key = std::move(key);
  s.start_sample = start;
  s.length = length;
  s.rate_factor = speed;
  s.source_offset = offset;
  return s;
}

inline ParamCurve constant(float v) { return ParamCurve{{}, v}; }

// Parameters keep the order of the list, and one left out is absent rather than set to a default.
inline AudioEffectInput effect(std::string id, std::string kind,
                               std::initializer_list<std::pair<const char*, float>> params) {
  AudioEffectInput e;
  e.id = std::move(id);
  e.kind = std::move(kind);
  for (const auto& [name, v] : params) e.params.emplace_back(name, constant(v));
  return e;
}

inline AudioEffectInput limiter(std::string id, float ceiling_db) {
  return effect(std::move(id), "limiter", {{"ceiling_db", ceiling_db}});
}
// With ratio 4 above -20 dB, a steady level 12 dB over the threshold comes out 3 dB over it,
// before the knee matters.
inline AudioEffectInput compressor(std::string id) {
  return effect(
      std::move(id), "compressor",
      {{"threshold_db", -20.0f}, {"ratio", 4.0f}, {"attack_ms", 5.0f}, {"release_ms", 100.0f}, {"makeup_db", 0.0f}});
}
// None of the four values is 0, so each band has something to do.
inline AudioEffectInput eq(std::string id) {
  return effect(std::move(id), "eq", {{"highpass_hz", 80.0f}, {"low_db", 3.0f}, {"mid_db", -2.0f}, {"high_db", 1.5f}});
}
// At kRate the hold of 20 ms lasts 960 frames.
inline AudioEffectInput gate(std::string id) {
  return effect(std::move(id), "gate", {{"threshold_db", -50.0f}, {"hold_ms", 20.0f}, {"release_ms", 80.0f}});
}

// ClipMixInput is filled by position, with the gain before the effects, unlike the parameters
// here.
inline ClipMixInput clip(MixSegment s, std::vector<AudioEffectInput> effects = {}, float constant_gain = 1.0f) {
  return ClipMixInput{std::move(s), constant_gain, std::move(effects)};
}

inline TrackMixInput audio_track(std::vector<ClipMixInput> clips, std::vector<AudioEffectInput> effects = {},
                                 float gain = 1.0f) {
  TrackMixInput t;
  t.kind = TrackKind::Audio;
  t.gain = gain;
  t.effects = std::move(effects);
  t.clips = std::move(clips);
  return t;
}

// A sine on every channel at 48,000 Hz.
inline SharedAudioBuffer sine_buffer(std::size_t frames, std::size_t channels, double hz, double amplitude) {
  // Amplitude is a fraction of full scale: 1.0 peaks at 32767. It must stay within 1 for the
  // rounded value to fit 16 bits.
  std::vector<std::int16_t> s(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * double(i) / 48000.0);
    for (std::size_t k = 0; k < channels; ++k) s[i * channels + k] = static_cast<std::int16_t>(std::lround(v));
  }
  return make_buffer(std::move(s), channels);
}

}  // namespace quarn::audio::testing
