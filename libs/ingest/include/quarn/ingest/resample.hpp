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

// How many output frames the conversion computes side by side. Every choice gives
// the same samples; the widest the CPU has is the default, the others are there to be
// compared with it.
enum class ResampleLanes {
  Widest,  // eight (AVX2) where the CPU has them, else four
  Four,    // SSE2
  One,     // one frame at a time
};

// The same conversion fed in pieces: every output frame is computed as the whole-input
// call computes it, so any split of the input gives the same samples. Memory stays
// bounded by the pieces, never by the whole stream.
class StreamResampler {
 public:
  StreamResampler(std::size_t channels, std::uint32_t source_rate, std::uint32_t target_rate,
                  ResampleLanes lanes = ResampleLanes::Widest);

  // Appends to `out` the output frames whose taps the input so far covers.
  void push(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out);
  // Appends the remaining frames; taps past the end of the input read as silence.
  void finish(std::vector<std::int16_t>& out);

 private:
  void emit(std::vector<std::int16_t>& out, std::uint64_t limit, bool at_end);
  void emit_groups(std::vector<std::int16_t>& out, std::uint64_t limit, bool at_end);
  void compute_groups(std::size_t groups, std::size_t last_lanes, std::vector<std::int16_t>& out);
  void compute_one(std::uint64_t output, std::vector<std::int16_t>& out);
  [[nodiscard]] std::uint64_t base_of(std::uint64_t output) const;

  std::size_t channels_;
  bool pass_through_;
  std::uint64_t L_ = 1;  // output frames per M input frames, in lowest terms
  std::uint64_t M_ = 1;
  std::vector<float> coef_;  // phases x 64 taps
  // `lanes_` consecutive outputs at once, one per lane: per group position (outputs
  // modulo the pattern's period; groups start at multiples of the lane count, so only
  // multiples of `row_step_` occur), `span_` rows of one coefficient per lane, each
  // lane's 64 taps shifted to its own first input frame and zeros around them.
  bool grouped_ = false;
  std::size_t lanes_ = 1;
  std::uint64_t period_ = 0;  // outputs in one repeat of the phase pattern
  std::uint64_t row_step_ = 1;
  std::size_t span_ = 0;
  std::vector<float> lane_coef_;
  std::size_t lane_coef_at_ = 0;  // where the cache-line-aligned table starts in it
  std::vector<const float*> channel_data_;
  // Input frames as floats, one list per channel, from absolute frame origin_ (which
  // starts 31 frames before the input, those frames silent).
  std::vector<std::vector<float>> input_;
  std::int64_t origin_ = -31;
  std::uint64_t frames_in_ = 0;
  std::uint64_t next_output_ = 0;
};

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
