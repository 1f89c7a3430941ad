#include <cmath>
#include <numbers>

#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {

namespace {

constexpr double kLowShelfHz = 120.0;
constexpr double kPeakHz = 2500.0;
constexpr double kHighShelfHz = 8000.0;
constexpr float kHighPassFromHz = 10.0f;
constexpr float kGainDeadZoneDb = 0.05f;

// Coefficients already divided by a0.
void set(Biquad& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept {
  s.b0 = static_cast<float>(b0 / a0);
  s.b1 = static_cast<float>(b1 / a0);
  s.b2 = static_cast<float>(b2 / a0);
  s.a1 = static_cast<float>(a1 / a0);
  s.a2 = static_cast<float>(a2 / a0);
}

double omega(double hz, double sr) noexcept { return 2.0 * std::numbers::pi * hz / sr; }

void design_high_pass(Biquad& s, double hz, double sr) noexcept {
  const double w = omega(hz, sr);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / std::numbers::sqrt2;
  set(s, (1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void design_low_shelf(Biquad& s, double db, double sr) noexcept {
  const double a = std::pow(10.0, db / 40.0);
  const double w = omega(kLowShelfHz, sr);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / 2.0 * std::numbers::sqrt2;
  const double k = 2.0 * std::sqrt(a) * alpha;
  set(s, a * ((a + 1.0) - (a - 1.0) * cw + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
      a * ((a + 1.0) - (a - 1.0) * cw - k), (a + 1.0) + (a - 1.0) * cw + k, -2.0 * ((a - 1.0) + (a + 1.0) * cw),
      (a + 1.0) + (a - 1.0) * cw - k);
}

void design_peak(Biquad& s, double db, double sr) noexcept {
  const double a = std::pow(10.0, db / 40.0);
  const double w = omega(kPeakHz, sr);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / 1.8;
  set(s, 1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a);
}

void design_high_shelf(Biquad& s, double db, double sr) noexcept {
  const double a = std::pow(10.0, db / 40.0);
  const double w = omega(kHighShelfHz, sr);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / 2.0 * std::numbers::sqrt2;
  const double k = 2.0 * std::sqrt(a) * alpha;
  set(s, a * ((a + 1.0) + (a - 1.0) * cw + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
      a * ((a + 1.0) + (a - 1.0) * cw - k), (a + 1.0) - (a - 1.0) * cw + k, 2.0 * ((a - 1.0) - (a + 1.0) * cw),
      (a + 1.0) - (a - 1.0) * cw - k);
}

bool band_active(float db) noexcept { return std::isfinite(db) && std::fabs(db) >= kGainDeadZoneDb; }

// Transposed direct form II, channel by channel over the interleaved block. Channels
// beyond the filter memory pass through unfiltered.
void run(Biquad& s, float* buf, std::size_t frames, std::size_t channels) noexcept {
  const std::size_t filtered = channels < kFxChannels ? channels : kFxChannels;
  for (std::size_t k = 0; k < filtered; ++k) {
    float s1 = s.s1[k], s2 = s.s2[k];
    for (std::size_t j = 0; j < frames; ++j) {
      float& x = buf[j * channels + k];
      const float in = x;
      const float y = s.b0 * in + s1;
      s1 = s.b1 * in - s.a1 * y + s2;
      s2 = s.b2 * in - s.a2 * y;
      x = y;
    }
    s.s1[k] = s1;
    s.s2[k] = s2;
  }
}

}  // namespace

void process_eq(Eq& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                std::uint32_t sample_rate) noexcept {
  const double sr = static_cast<double>(sample_rate);
  const float hp = fx.highpass_hz.value_at(position);
  const float low = fx.low_db.value_at(position);
  const float mid = fx.mid_db.value_at(position);
  const float high = fx.high_db.value_at(position);
  auto& [hp_s, low_s, mid_s, high_s] = fx.sections;
  // A frequency that is not finite or at or above Nyquist cannot be designed; such a
  // section stays off rather than fill the mix with NaN.
  hp_s.bypass = !(hp >= kHighPassFromHz) || !(static_cast<double>(hp) < sr / 2.0);
  low_s.bypass = !band_active(low);
  mid_s.bypass = !band_active(mid);
  high_s.bypass = !band_active(high);
  if (!hp_s.bypass) design_high_pass(hp_s, hp, sr);
  if (!low_s.bypass) design_low_shelf(low_s, low, sr);
  if (!mid_s.bypass) design_peak(mid_s, mid, sr);
  if (!high_s.bypass) design_high_shelf(high_s, high, sr);
  for (auto& s : fx.sections) {
    if (!s.bypass) run(s, buf, frames, channels);
  }
}

}  // namespace quarn::audio
