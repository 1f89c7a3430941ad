/*
 * Runs a four-section equaliser in place over interleaved float samples: a high-pass, a low shelf,
 * a peak and a high shelf. For each call process_eq reads the gains and the cutoff once, marks
 * idle sections as bypassed, designs the others and packs pointers to them into a list. The run
 * functions then turn the number of active sections and the channels per register into template
 * arguments, so the inner loop has fixed bounds. Coefficients are rebuilt on each call, while the
 * s1 and s2 memories in the sections carry the sound from one block to the next.
 */
#include <array>
#include <cmath>
#include <numbers>

#include <emmintrin.h>

#include "quarn/audio/audio_fx.hpp"
#include "simd_lanes.hpp"

namespace quarn::audio {

namespace {

// The shelves and the peak sit at fixed frequencies; automation moves only their gains. The
// high-pass is the one section whose frequency is a parameter.
constexpr double kLowShelfHz = 120.0;
constexpr double kPeakHz = 2500.0;
constexpr double kHighShelfHz = 8000.0;
// A cutoff under this leaves the high-pass off, so a curve resting at 0 means no filtering.
constexpr float kHighPassFromHz = 10.0f;
// Gains closer to 0 dB than this skip their section: 0.04 dB is off, -0.05 dB or 0.1 dB is on.
constexpr float kGainDeadZoneDb = 0.05f;

// Coefficients already divided by a0.
void set(Biquad& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept {
  // The division happens in double and is rounded to float once. The memories s1 and s2 are left
  // alone, so a redesign between blocks does not cut the sound.
  s.b0 = static_cast<float>(b0 / a0);
  s.b1 = static_cast<float>(b1 / a0);
  s.b2 = static_cast<float>(b2 / a0);
  s.a1 = static_cast<float>(a1 / a0);
  s.a2 = static_cast<float>(a2 / a0);
}

// Angle per sample in radians: 120 Hz at 48000 Hz gives 2 * pi * 0.0025, about 0.0157.
double omega(double hz, double sr) noexcept { return 2.0 * std::numbers::pi * hz / sr; }

// The caller must keep hz below half of sr; process_eq bypasses the section otherwise.
void design_high_pass(Biquad& s, double hz, double sr) noexcept {
  const double w = omega(hz, sr);
  const double cw = std::cos(w);
  // This is sin(w) / (2Q) with Q = 1 / sqrt(2), the Butterworth response without a bump at the
  // cutoff.
  const double alpha = std::sin(w) / std::numbers::sqrt2;
  set(s, (1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

void design_low_shelf(Biquad& s, double db, double sr) noexcept {
  // Dividing by 40 rather than 20 gives the square root of the amplitude gain, and the shelf
  // reaches a * a at 0 Hz. For 6 dB a is about 1.413 and a * a about 1.995.
  const double a = std::pow(10.0, db / 40.0);
  const double w = omega(kLowShelfHz, sr);
  const double cw = std::cos(w);
  // The factor sqrt(2) corresponds to a shelf slope of 1, the steepest that stays monotonic.
  const double alpha = std::sin(w) / 2.0 * std::numbers::sqrt2;
  const double k = 2.0 * std::sqrt(a) * alpha;
  set(s, a * ((a + 1.0) - (a - 1.0) * cw + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
      a * ((a + 1.0) - (a - 1.0) * cw - k), (a + 1.0) + (a - 1.0) * cw + k, -2.0 * ((a - 1.0) + (a + 1.0) * cw),
      (a + 1.0) + (a - 1.0) * cw - k);
}

// Boost and cut mirror each other: negating db turns a into 1 / a, which swaps numerator and
// denominator, so +6 dB followed by -6 dB cancels apart from rounding.
void design_peak(Biquad& s, double db, double sr) noexcept {
  const double a = std::pow(10.0, db / 40.0);
  const double w = omega(kPeakHz, sr);
  const double cw = std::cos(w);
  // The divisor is 2Q, so the bell has a Q of 0.9.
  const double alpha = std::sin(w) / 1.8;
  set(s, 1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a);
}

// The low shelf's formulas with the sign of each cosine term turned round, which moves the full
// gain a * a from 0 Hz to Nyquist.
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

// NaN and infinite gains count as inactive, so they never reach the design functions.
bool band_active(float db) noexcept { return std::isfinite(db) && std::fabs(db) >= kGainDeadZoneDb; }

using Lanes = __m128;

// Transposed direct form II. The active sections run one after the other on each
// sample and up to four channels share one register, so the chains of the sections and
// channels overlap instead of waiting on each other; each lane does exactly the
// operations, in the order, of one channel's section after section. Channels beyond
// the filter memory pass through unfiltered.
template <std::size_t lanes>
Lanes load(const float* at) noexcept {
  if constexpr (lanes == 4) {
    return _mm_loadu_ps(at);
  } else if constexpr (lanes == 2) {
    // Two floats are only 4-byte aligned: the 64-bit integer load takes any address.
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
  } else if constexpr (lanes == 3) {
    // Reading four floats here could run past the end of the buffer on the last frame, so the
    // fourth lane is filled with zero instead.
    return Lanes{at[0], at[1], at[2], 0.0f};
  } else {
    return _mm_load_ss(at);
  }
}

// Writes exactly as many floats as there are lanes. The neighbouring channels of the frame, and
// whatever follows the last frame, must stay untouched.
template <std::size_t lanes>
void store(float* at, Lanes x) noexcept {
  if constexpr (lanes == 4) {
    _mm_storeu_ps(at, x);
  } else if constexpr (lanes == 2) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_castps_si128(x));
  } else if constexpr (lanes == 3) {
    at[0] = x[0];
    at[1] = x[1];
    at[2] = x[2];
  } else {
    _mm_store_ss(at, x);
  }
}

// Filters the channels k0 to k0 + lanes - 1 through the first count entries of active. Those
// entries must not be null, and the channel range must lie within both the frame and the filter
// memory.
template <std::size_t count, std::size_t lanes>
void run_lanes(const std::array<Biquad*, 4>& active, float* buf, std::size_t frames, std::size_t channels,
               std::size_t k0) noexcept {
  // Coefficients and memories are held in locals while the block runs; the memories are written
  // back once at the end.
  Lanes b0[count], b1[count], b2[count], a1[count], a2[count], s1[count], s2[count];
#pragma GCC unroll 4
  for (std::size_t i = 0; i < count; ++i) {
    const Biquad& q = *active[i];
    b0[i] = _mm_set1_ps(q.b0);
    b1[i] = _mm_set1_ps(q.b1);
    b2[i] = _mm_set1_ps(q.b2);
    a1[i] = _mm_set1_ps(q.a1);
    a2[i] = _mm_set1_ps(q.a2);
    s1[i] = load<lanes>(q.s1.data() + k0);
    s2[i] = load<lanes>(q.s2.data() + k0);
  }
  float* at = buf + k0;
  // The step of a whole frame keeps x on the same channels of the interleaved buffer.
  for (std::size_t j = 0; j < frames; ++j, at += channels) {
    Lanes x = load<lanes>(at);
#pragma GCC unroll 4
    for (std::size_t i = 0; i < count; ++i) {
      const Lanes y = b0[i] * x + s1[i];
      // This needs the s2 of the previous sample, so it must come before the line that overwrites
      // s2.
      s1[i] = b1[i] * x - a1[i] * y + s2[i];
      s2[i] = b2[i] * x - a2[i] * y;
      // The output of one section is the input of the next, so the order of active is the order of
      // filtering.
      x = y;
    }
    store<lanes>(at, x);
  }
#pragma GCC unroll 4
  for (std::size_t i = 0; i < count; ++i) {
    store<lanes>(active[i]->s1.data() + k0, s1[i]);
    store<lanes>(active[i]->s2.data() + k0, s2[i]);
  }
}

// Splits the filtered channels into groups of up to four. Six filtered channels would run as one
// group of four at k0 = 0 and one of two at k0 = 4.
template <std::size_t count>
void run_count(const std::array<Biquad*, 4>& active, float* buf, std::size_t frames, std::size_t channels) noexcept {
  const std::size_t filtered = channels < kFxChannels ? channels : kFxChannels;
  for (std::size_t k0 = 0; k0 < filtered; k0 += kLanes) {
    switch (filtered - k0 < kLanes ? filtered - k0 : kLanes) {
      case 1: run_lanes<count, 1>(active, buf, frames, channels, k0); break;
      case 2: run_lanes<count, 2>(active, buf, frames, channels, k0); break;
      case 3: run_lanes<count, 3>(active, buf, frames, channels, k0); break;
      default: run_lanes<count, 4>(active, buf, frames, channels, k0); break;
    }
  }
}

// Expects a count from 1 to 4. The default case stands for 4, and process_eq does not call this
// with 0.
void run_sections(const std::array<Biquad*, 4>& active, std::size_t count, float* buf, std::size_t frames,
                  std::size_t channels) noexcept {
  switch (count) {
    case 1: return run_count<1>(active, buf, frames, channels);
    case 2: return run_count<2>(active, buf, frames, channels);
    case 3: return run_count<3>(active, buf, frames, channels);
    default: return run_count<4>(active, buf, frames, channels);
  }
}

}  // namespace

// The curves are read once, at position, so the response is constant within one call; shorter
// blocks make automation follow more finely.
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
  // Active sections are packed to the front in their fixed order. With just the low and high shelf
  // on, active starts with low_s and high_s, count is 2 and the null entries behind them are not
  // read.
  std::array<Biquad*, 4> active{};
  std::size_t count = 0;
  for (auto& s : fx.sections) {
    if (!s.bypass) active[count++] = &s;
  }
  if (count > 0) run_sections(active, count, buf, frames, channels);
}

}  // namespace quarn::audio
