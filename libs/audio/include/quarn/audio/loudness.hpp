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

// Mean power of fixed-length windows advancing by a hop, over a stream of per-frame
// powers. Each open window keeps its own running sum, from 0.0 in frame order: the
// sum of that window alone, whatever the split into pushes, with nothing buffered.
class WindowAccumulator {
 public:
  WindowAccumulator(uint64_t window, uint64_t hop);

  void append(double power) {
    for (double& sum : lanes_) sum += power;
    advance(1);
  }
  // The running sums, one lane per window that can be open at once. A caller may add
  // each frame's power to every lane itself, for at most frames_to_boundary() frames,
  // and then report them with advance(); lanes of windows not open are reset when
  // their window opens.
  [[nodiscard]] std::vector<double>& lanes() noexcept { return lanes_; }
  [[nodiscard]] uint64_t frames_to_boundary() const noexcept;
  // Closes the windows complete after `frames` more frames and opens those starting there.
  void advance(uint64_t frames);
  const std::vector<double>& means() const noexcept { return means_; }

 private:
  uint64_t window_;
  uint64_t hop_;
  std::vector<double> lanes_;  // window j sums into lane j modulo the lane count
  uint64_t frames_ = 0;
  uint64_t oldest_open_ = 0;  // windows oldest_open_ .. next_open_ - 1 are open
  uint64_t next_open_ = 1;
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
