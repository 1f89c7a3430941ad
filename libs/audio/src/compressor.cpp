#include <algorithm>
#include <cmath>

#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {

// Peak detector, 6 dB soft knee, no look-ahead.
void process_compressor(Compressor& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                        std::uint32_t sample_rate) noexcept {
  const float sr = static_cast<float>(sample_rate);
  const float threshold = fx.threshold_db.value_at(position);
  const float ratio = std::max(fx.ratio.value_at(position), 1.0f);
  const float slope = 1.0f / ratio - 1.0f;
  const float makeup = std::pow(10.0f, fx.makeup_db.value_at(position) / 20.0f);
  const float attack = std::exp(-1.0f / (std::max(fx.attack_ms.value_at(position), 0.01f) / 1000.0f * sr));
  const float release = std::exp(-1.0f / (std::max(fx.release_ms.value_at(position), 0.01f) / 1000.0f * sr));
  float envelope = fx.envelope;
  for (std::size_t j = 0; j < frames; ++j) {
    float* frame = buf + j * channels;
    const float x = frame_peak(frame, channels);
    const float c = x > envelope ? attack : release;
    envelope = x * (1.0f - c) + envelope * c;
    const float over = 20.0f * std::log10(std::max(envelope, 1e-6f)) - threshold;
    float reduction = 0.0f;
    if (over >= 3.0f) {
      reduction = over * slope;
    } else if (over > -3.0f) {
      reduction = (over + 3.0f) * (over + 3.0f) * slope / 12.0f;
    }
    // 10^0 is exactly 1: below the knee the power is not worth computing.
    const float g = reduction == 0.0f ? makeup : std::pow(10.0f, reduction / 20.0f) * makeup;
    for (std::size_t k = 0; k < channels; ++k) frame[k] *= g;
  }
  fx.envelope = envelope;
}

}  // namespace quarn::audio
