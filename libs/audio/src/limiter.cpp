#include <algorithm>
#include <cmath>

#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {

namespace {

float magnitude(float v) noexcept { return v < 0.0f ? -v : v; }

// max that ignores NaN candidates
void raise(float& peak, float candidate) noexcept {
  if (candidate > peak) peak = candidate;
}

}  // namespace

// True-peak ceiling with instant attack and a fixed 60 ms release. The interpolated
// part of the peak covers the interval between the two previous samples (Catmull-Rom
// through the last three samples and the current one); there is no look-ahead.
void process_limiter(Limiter& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                     std::uint32_t sample_rate) noexcept {
  const float ceiling = std::pow(10.0f, fx.ceiling_db.value_at(position) / 20.0f);
  const float p60 = std::exp(-1.0f / (0.06f * static_cast<float>(sample_rate)));
  const std::size_t measured = std::min(channels, kFxChannels);
  for (std::size_t j = 0; j < frames; ++j) {
    float* frame = buf + j * channels;
    float peak = 0.0f;
    for (std::size_t k = 0; k < measured; ++k) {
      auto& h = fx.history[k];
      const float h0 = h[0], h1 = h[1], h2 = h[2], x = frame[k];
      const float c1 = 0.5f * (h2 - h0);
      const float c2 = h0 - 2.5f * h1 + 2.0f * h2 - 0.5f * x;
      const float c3 = -0.5f * h0 + 1.5f * h1 - 1.5f * h2 + 0.5f * x;
      auto y = [&](float t) { return ((c3 * t + c2) * t + c1) * t + h1; };
      raise(peak, magnitude(x));
      raise(peak, magnitude(h2));
      raise(peak, magnitude(y(0.25f)));
      raise(peak, magnitude(y(0.5f)));
      raise(peak, magnitude(y(0.75f)));
      h = {h1, h2, x};
    }
    const float target = peak * fx.gain > ceiling ? ceiling / std::max(peak, 1e-9f) : 1.0f;
    if (fx.gain > target) {
      fx.gain = target;
    } else {
      fx.gain = std::min(target, 1.0f) * (1.0f - p60) + fx.gain * p60;
    }
    for (std::size_t k = 0; k < channels; ++k) frame[k] *= fx.gain;
  }
}

}  // namespace quarn::audio
