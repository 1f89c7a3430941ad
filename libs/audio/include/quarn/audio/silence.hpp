#pragma once
// Speech regions and silent ranges from RMS levels of short overlapping windows,
// with a hysteresis band, minimum lengths, padding and merging.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_segment.hpp"
#include "quarn/audio/silence_params.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::audio {

struct SilenceSpan {
  core::Time start;
  core::Time end;
  uint64_t start_frame = 0;
  uint64_t end_frame = 0;

  friend bool operator==(const SilenceSpan&, const SilenceSpan&) = default;
};

struct SilenceAnalysis {
  std::vector<SilenceSpan> sound;
  std::vector<SilenceSpan> silence;

  friend bool operator==(const SilenceAnalysis&, const SilenceAnalysis&) = default;
};

class SilenceDetector {
 public:
  SilenceDetector(uint32_t sample_rate, size_t channels, const SilenceParams& params);

  void push(const float* samples, size_t count);
  void push(const std::vector<float>& samples) { push(samples.data(), samples.size()); }

  // Consumes the detector.
  SilenceAnalysis finish(uint32_t sample_rate, const SilenceParams& params) &&;

  const std::vector<float>& levels() const noexcept { return levels_; }

 private:
  void emit(bool at_end);

  size_t channels_;
  uint64_t window_;
  uint64_t hop_;
  std::deque<float> energies_;
  uint64_t buffer_start_ = 0;
  uint64_t next_start_ = 0;
  uint64_t total_ = 0;
  std::vector<float> levels_;
};

// Mixes the segments at 48,000 Hz mono in 4,096-frame blocks (gains and fades only,
// no effects) and finds the silences of the result.
SilenceAnalysis detect_sequence_silence(std::span<const MixSegment> segments, const AudioBufferMap& buffers,
                                        uint64_t total_samples, const SilenceParams& params);

// ms -> frames as floor(rate * ms / 1000) in unsigned 64-bit arithmetic.
uint64_t ms_to_frames(uint32_t rate, uint32_t ms) noexcept;

}  // namespace quarn::audio
