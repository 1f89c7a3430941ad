#include <algorithm>
#include <cmath>

#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {

namespace {

// Frames whose levels are measured before the gain runs through them.
constexpr std::size_t kLevelFrames = 256;

// Below this envelope the level sits clearly under the knee, so the gain is the
// make-up alone and the logarithm need not be taken. The bound stays 0.01 dB short of
// the knee, far more than the rounding of the level in dB can move it, so the frames
// it spares are exactly those whose reduction would come out as 0. Nothing is spared
// for thresholds too large for that reasoning.
float quiet_bound(float threshold) noexcept {
  if (!(std::fabs(threshold) <= 400.0f)) return 0.0f;
  return static_cast<float>(std::pow(10.0, (static_cast<double>(threshold) - 3.01) / 20.0));
}

}  // namespace

// Peak detector, 6 dB soft knee, no look-ahead. The envelope runs over a piece of the
// block first and the gains follow, so the gain computations of neighbouring frames
// do not wait on one another.
void process_compressor(Compressor& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                        std::uint32_t sample_rate) noexcept {
  const float sr = static_cast<float>(sample_rate);
  const float threshold = fx.threshold_db.value_at(position);
  const float ratio = std::max(fx.ratio.value_at(position), 1.0f);
  const float slope = 1.0f / ratio - 1.0f;
  const float makeup = std::pow(10.0f, fx.makeup_db.value_at(position) / 20.0f);
  const float attack = std::exp(-1.0f / (std::max(fx.attack_ms.value_at(position), 0.01f) / 1000.0f * sr));
  const float release = std::exp(-1.0f / (std::max(fx.release_ms.value_at(position), 0.01f) / 1000.0f * sr));
  const float quiet = quiet_bound(threshold);
  float envelope = fx.envelope;
  float levels[kLevelFrames];
  for (std::size_t start = 0; start < frames; start += kLevelFrames) {
    const std::size_t n = std::min(kLevelFrames, frames - start);
    float* piece = buf + start * channels;
    for (std::size_t j = 0; j < n; ++j) {
      const float x = frame_peak(piece + j * channels, channels);
      const float c = x > envelope ? attack : release;
      envelope = x * (1.0f - c) + envelope * c;
      levels[j] = envelope;
    }
    for (std::size_t j = 0; j < n; ++j) {
      const float level = std::max(levels[j], 1e-6f);
      float g = makeup;
      if (!(level < quiet)) {
        const float over = 20.0f * std::log10(level) - threshold;
        float reduction = 0.0f;
        if (over >= 3.0f) {
          reduction = over * slope;
        } else if (over > -3.0f) {
          reduction = (over + 3.0f) * (over + 3.0f) * slope / 12.0f;
        }
        // 10^0 is exactly 1: below the knee the power is not worth computing.
        if (reduction != 0.0f) g = std::pow(10.0f, reduction / 20.0f) * makeup;
      }
      float* frame = piece + j * channels;
      for (std::size_t k = 0; k < channels; ++k) frame[k] *= g;
    }
  }
  fx.envelope = envelope;
}

}  // namespace quarn::audio
