#pragma once
// Loudness after ITU-R BS.1770 / EBU R 128 with the program's own, fixed departures:
// the K-weighting high-pass numerator is normalised by a0, channel weights go by index,
// the true peak comes from Catmull-Rom interpolation, and empty gates read -70 LUFS.
// Pure computation: fed in any number of pushes, consumed once by report().

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::audio {

struct LoudnessReport {
  double duration_secs = 0.0;
  float integrated_lufs = -70.0f;
  float true_peak_dbtp = -100.0f;
  float sample_peak_dbfs = -100.0f;
  float loudness_range_lu = 0.0f;

  friend bool operator==(const LoudnessReport&, const LoudnessReport&) = default;
};

struct BiquadStage {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;

  double process(double x) noexcept {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

struct KWeightingFilter {
  BiquadStage shelf;
  BiquadStage high_pass;

  static KWeightingFilter design(uint32_t sample_rate);
  double process(double x) noexcept { return high_pass.process(shelf.process(x)); }
};

// Mean power of fixed-length windows advancing by a hop, over a stream of per-frame powers.
class WindowAccumulator {
 public:
  WindowAccumulator(uint64_t window, uint64_t hop) : window_(window), hop_(hop) {}

  void append(double power) { buffer_.push_back(power); }
  // Emits every window complete within `total_frames` frames; unless `all`, only in
  // groups of four (the rest wait for more frames or the last call).
  void emit(uint64_t total_frames, bool all = true);
  const std::vector<double>& means() const noexcept { return means_; }

 private:
  uint64_t window_;
  uint64_t hop_;
  // Per-frame powers from absolute frame buffer_start_ + head_ onward; the dead prefix
  // before head_ is compacted away once it outgrows the live part.
  std::vector<double> buffer_;
  size_t head_ = 0;
  uint64_t buffer_start_ = 0;  // absolute index of buffer_[0]
  uint64_t next_start_ = 0;
  std::vector<double> means_;
};

class LoudnessMeter {
 public:
  LoudnessMeter(uint32_t sample_rate, size_t channels);

  void push_interleaved(const float* samples, size_t count);
  void push_interleaved(const std::vector<float>& samples) { push_interleaved(samples.data(), samples.size()); }
  void push_interleaved_i16(const int16_t* samples, size_t count);
  void push_interleaved_i16(const std::vector<int16_t>& samples) {
    push_interleaved_i16(samples.data(), samples.size());
  }

  // Consumes the measurement.
  LoudnessReport report() &&;

 private:
  template <typename Sample, typename Widen>
  void push(const Sample* samples, size_t count, Widen widen);
  template <typename Sample, typename Widen>
  void push_frame_scalar(const Sample* frame, Widen widen);
  template <typename Sample, typename Widen>
  void push_stereo(const Sample* samples, size_t frames, Widen widen);

  uint32_t sample_rate_;
  size_t channels_;
  std::vector<double> weights_;
  std::vector<KWeightingFilter> filters_;
  std::vector<double> history_;  // three per channel, oldest first
  unsigned warm_up_ = 0;
  WindowAccumulator blocks_;
  WindowAccumulator short_term_;
  double sample_peak_ = 0.0;
  double true_peak_ = 0.0;
  uint64_t total_frames_ = 0;
};

// A source's report as heard on `output_channels`: a mono source heard in stereo reads
// 3.0103 dB louder.
LoudnessReport as_heard(LoudnessReport report, size_t channels, size_t output_channels);

// Measures a whole decoded source as heard on `output_channels` (see as_heard).
LoudnessReport measure_loudness(const int16_t* samples, size_t count, uint32_t sample_rate, size_t channels,
                                size_t output_channels);

}  // namespace quarn::audio
