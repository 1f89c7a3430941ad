#pragma once
// Bringing decoded audio to the cache form: channels folded to mono or stereo, then a
// 64-tap polyphase windowed-sinc conversion to the target rate.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarn::ingest {

// Interleaved samples to at most two channels. A known channel set (FFmpeg's bit
// order: bit 0 front left, 1 front right, 2 front centre) brings the centre in at
// -3 dB, scaled so a full-scale sum stays in range; other channels are dropped.
std::vector<std::int16_t> fold_channels_to_stereo(std::span<const std::int16_t> samples, std::size_t channels,
                                                  bool channel_set_known, std::uint64_t channel_mask);

// The same channel count at the target rate; equal rates, no samples, no channels or a
// rate of 0 return a copy.
std::vector<std::int16_t> resample_windowed_sinc(std::span<const std::int16_t> samples, std::size_t channels,
                                                 std::uint32_t source_rate, std::uint32_t target_rate);

struct SignalSpec {
  bool channel_set_known = false;
  std::uint64_t channel_mask = 0;
  std::size_t channels = 0;
  std::uint64_t frames = 0;
  std::uint32_t sample_rate = 0;
};

struct NormalizedAudio {
  std::vector<std::int16_t> samples;
  std::size_t channels = 1;
};

// Folds and converts to 48,000 Hz.
NormalizedAudio normalize_decoded_audio(std::span<const std::int16_t> samples, const SignalSpec& spec);

}  // namespace quarn::ingest
