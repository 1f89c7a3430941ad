#include <algorithm>
#include <cmath>

#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {

// Opens at the threshold, closes 6 dB below it once the hold has run out. The state
// lives in locals while the block runs: the samples written could otherwise be the
// state itself as far as the compiler knows, and each frame would wait on memory.
void process_gate(Gate& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                  std::uint32_t sample_rate) noexcept {
  const float sr = static_cast<float>(sample_rate);
  const float threshold = fx.threshold_db.value_at(position);
  const float open_level = std::pow(10.0f, threshold / 20.0f);
  const float close_level = std::pow(10.0f, (threshold - 6.0f) / 20.0f);
  const float hold_frames = std::max(fx.hold_ms.value_at(position), 0.0f) / 1000.0f * sr;
  const float release = std::exp(-1.0f / (std::max(fx.release_ms.value_at(position), 0.01f) / 1000.0f * sr));
  const float p1 = std::exp(-1.0f / (0.001f * sr));
  const float p10 = std::exp(-1.0f / (0.01f * sr));
  float envelope = fx.envelope;
  float gain = fx.gain;
  float hold = fx.hold;
  bool open = fx.open;
  for (std::size_t j = 0; j < frames; ++j) {
    float* frame = buf + j * channels;
    const float x = frame_peak(frame, channels);
    envelope = envelope < x ? x : (1.0f - p10) * x + p10 * envelope;
    if (envelope >= open_level) {
      open = true;
      hold = hold_frames;
    } else if (envelope < close_level) {
      if (hold > 0.0f) {
        hold -= 1.0f;
      } else {
        open = false;
      }
    }
    const float c = open ? p1 : release;
    const float target = open ? 1.0f : 0.0001f;
    gain = gain * c + (1.0f - c) * target;
    for (std::size_t k = 0; k < channels; ++k) frame[k] *= gain;
  }
  fx.envelope = envelope;
  fx.gain = gain;
  fx.hold = hold;
  fx.open = open;
}

}  // namespace quarn::audio
