/*
 * Renders a mix plan into an interleaved float buffer. The render function at the end clears the
 * output, resets effect state after a position jump, then adds plain segments, segments with their
 * own effect chain and buses, and runs the master chain last. Effects work in place and keep
 * envelopes, gains and filter memory in the plan's chains, so consecutive blocks must arrive in
 * position order to sound continuous. Effect parameters are read once per call, at the first frame
 * of the block, so the chunk length is part of the result.
 */
#pragma once
// The mix as it was rendered before its loops were rearranged: one sample at a time,
// every effect in the order written. The rearranged renderer must give these bits.
// Only the tests include this copy.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

#include "quarn/audio/audio_fx.hpp"
#include "quarn/audio/denormals.hpp"
#include "quarn/audio/mix_plan.hpp"

namespace quarn::audio::previous {

// ---- parameter curves
inline float evaluate_points(const std::vector<AutomationPoint>& points, std::uint64_t position) noexcept {
  // The points must be non-empty and sorted by position. Outside them the end values hold. Past
  // these two returns the position lies strictly between first and last, so the search below finds
  // a real point that also has a predecessor.
  if (position <= points.front().first) return points.front().second;
  if (position >= points.back().first) return points.back().second;
  // With two points at the same position the search passes both, so the later one takes effect
  // there and the curve steps.
  const auto after = std::upper_bound(points.begin(), points.end(), position,
                                      [](std::uint64_t p, const AutomationPoint& q) { return p < q.first; });
  const auto& [o1, v1] = *after;
  const auto& [o0, v0] = *(after - 1);
  const std::uint64_t span = o1 > o0 ? o1 - o0 : 1;
  const std::uint64_t into = position > o0 ? position - o0 : 0;
  // Points (0, 0.0) and (48000, 1.0) at position 12000 give t = 0.25 and the value 0.25. The
  // quotient is formed in double and narrowed once; dividing floats could change the last bits.
  const float t = static_cast<float>(static_cast<double>(into) / static_cast<double>(span));
  return v0 + (v1 - v0) * t;
}

inline float value_at(const ParamCurve& curve, std::uint64_t position) noexcept {
  return curve.points.empty() ? curve.value : previous::evaluate_points(curve.points, position);
}

// ---- frame peak
inline float frame_peak(const float* frame, std::size_t channels) noexcept {
  float peak = 0.0f;
  for (std::size_t k = 0; k < channels; ++k) {
    const float a = frame[k] < 0.0f ? -frame[k] : frame[k];
    if (a > peak) peak = a;  // false for NaN
  }
  return peak;
}

// ---- compressor

// Peak detector, 6 dB soft knee, no look-ahead.
inline void process_compressor(Compressor& fx, float* buf, std::size_t frames, std::size_t channels,
                               std::uint64_t position, std::uint32_t sample_rate) noexcept {
  const float sr = static_cast<float>(sample_rate);
  const float threshold = value_at(fx.threshold_db, position);
  // A ratio of 1 gives slope 0, and larger ratios bring it toward -1: ratio 4 gives -0.75. A ratio
  // below 1 would make the slope positive and turn the compressor into a booster.
  const float ratio = std::max(value_at(fx.ratio, position), 1.0f);
  const float slope = 1.0f / ratio - 1.0f;
  const float makeup = std::pow(10.0f, value_at(fx.makeup_db, position) / 20.0f);
  // One-pole coefficient: 10 ms at 48000 Hz is 480 frames, so exp(-1/480), about 0.9979, is kept
  // per frame. The 0.01 ms floor avoids a division by zero and a negative time, whose coefficient
  // above 1 would make the envelope grow.
  const float attack = std::exp(-1.0f / (std::max(value_at(fx.attack_ms, position), 0.01f) / 1000.0f * sr));
  const float release = std::exp(-1.0f / (std::max(value_at(fx.release_ms, position), 0.01f) / 1000.0f * sr));
  float envelope = fx.envelope;
  for (std::size_t j = 0; j < frames; ++j) {
    float* frame = buf + j * channels;
    const float x = previous::frame_peak(frame, channels);
    const float c = x > envelope ? attack : release;
    envelope = x * (1.0f - c) + envelope * c;
    // The floor of 1e-6 is -120 dB and keeps log10 away from zero on silence.
    const float over = 20.0f * std::log10(std::max(envelope, 1e-6f)) - threshold;
    float reduction = 0.0f;
    // With threshold -20 dB, ratio 4 and the envelope at -10 dB, over is 10 and the reduction -7.5
    // dB. The quadratic knee meets both neighbours: at over = 3 it gives 36 * slope / 12 = 3 *
    // slope, at -3 it gives 0.
    if (over >= 3.0f) {
      reduction = over * slope;
    } else if (over > -3.0f) {
      reduction = (over + 3.0f) * (over + 3.0f) * slope / 12.0f;
    }
    // 10^0 is exactly 1: below the knee the power is not worth computing.
    const float g = reduction == 0.0f ? makeup : std::pow(10.0f, reduction / 20.0f) * makeup;
    // One gain for every channel of the frame keeps the balance between channels.
    for (std::size_t k = 0; k < channels; ++k) frame[k] *= g;
  }
  // Without this store the next block would start from a stale envelope and the gain would jump at
  // the boundary.
  fx.envelope = envelope;
}

// ---- gate

// Opens at the threshold, closes 6 dB below it once the hold has run out.
inline void process_gate(Gate& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                         std::uint32_t sample_rate) noexcept {
  const float sr = static_cast<float>(sample_rate);
  const float threshold = value_at(fx.threshold_db, position);
  const float open_level = std::pow(10.0f, threshold / 20.0f);
  // The gap between the two levels stops chatter: a threshold of -40 dB opens at 0.01 and starts
  // closing only below about 0.005.
  const float close_level = std::pow(10.0f, (threshold - 6.0f) / 20.0f);
  const float hold_frames = std::max(value_at(fx.hold_ms, position), 0.0f) / 1000.0f * sr;
  const float release = std::exp(-1.0f / (std::max(value_at(fx.release_ms, position), 0.01f) / 1000.0f * sr));
  const float p1 = std::exp(-1.0f / (0.001f * sr));
  const float p10 = std::exp(-1.0f / (0.01f * sr));
  for (std::size_t j = 0; j < frames; ++j) {
    float* frame = buf + j * channels;
    const float x = previous::frame_peak(frame, channels);
    // The envelope jumps up to a new peak at once and falls with a 10 ms time constant, so the
    // gate does not follow single cycles of the wave.
    fx.envelope = fx.envelope < x ? x : (1.0f - p10) * x + p10 * fx.envelope;
    if (fx.envelope >= open_level) {
      fx.open = true;
      // The hold is rearmed on each frame at or above the opening level. Between the two levels
      // neither the hold nor the state changes; below the closing level the hold loses one per
      // frame, so 50 ms at 48000 Hz lasts 2400 frames.
      fx.hold = hold_frames;
    } else if (fx.envelope < close_level) {
      if (fx.hold > 0.0f) {
        fx.hold -= 1.0f;
      } else {
        fx.open = false;
      }
    }
    const float c = fx.open ? p1 : release;
    // A closed gate settles at 0.0001, which is -80 dB, rather than at zero. Opening uses the 1 ms
    // coefficient, closing the release parameter.
    const float target = fx.open ? 1.0f : 0.0001f;
    fx.gain = fx.gain * c + (1.0f - c) * target;
    for (std::size_t k = 0; k < channels; ++k) frame[k] *= fx.gain;
  }
}

// ---- limiter

namespace limiter_detail {

inline float magnitude(float v) noexcept { return v < 0.0f ? -v : v; }

// max that ignores NaN candidates
inline void raise(float& peak, float candidate) noexcept {
  if (candidate > peak) peak = candidate;
}

}  // namespace limiter_detail
using namespace limiter_detail;

// True-peak ceiling with instant attack and a fixed 60 ms release. The interpolated
// part of the peak covers the interval between the two previous samples (Catmull-Rom
// through the last three samples and the current one); there is no look-ahead.
inline void process_limiter(Limiter& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                            std::uint32_t sample_rate) noexcept {
  const float ceiling = std::pow(10.0f, value_at(fx.ceiling_db, position) / 20.0f);
  const float p60 = std::exp(-1.0f / (0.06f * static_cast<float>(sample_rate)));
  // The history has room for kFxChannels channels only. Channels beyond that do not influence the
  // peak but still receive the gain.
  const std::size_t measured = std::min(channels, kFxChannels);
  for (std::size_t j = 0; j < frames; ++j) {
    float* frame = buf + j * channels;
    float peak = 0.0f;
    for (std::size_t k = 0; k < measured; ++k) {
      auto& h = fx.history[k];
      const float h0 = h[0], h1 = h[1], h2 = h[2], x = frame[k];
      // Coefficients of the cubic that runs from h1 at t = 0 to h2 at t = 1. For the samples 0, 1,
      // 1, 0 the value at t = 0.5 is 1.125, a peak between samples that the samples themselves do
      // not show.
      const float c1 = 0.5f * (h2 - h0);
      const float c2 = h0 - 2.5f * h1 + 2.0f * h2 - 0.5f * x;
      const float c3 = -0.5f * h0 + 1.5f * h1 - 1.5f * h2 + 0.5f * x;
      auto y = [&](float t) { return ((c3 * t + c2) * t + c1) * t + h1; };
      raise(peak, magnitude(x));
      raise(peak, magnitude(h2));
      raise(peak, magnitude(y(0.25f)));
      raise(peak, magnitude(y(0.5f)));
      raise(peak, magnitude(y(0.75f)));
      // Stores the input before the gain is applied below, so the interpolation works on the
      // unlimited signal throughout.
      h = {h1, h2, x};
    }
    // Ceiling 0.5, gain 1 and peak 1 give the target 0.5, taken over at once by the branch below.
    // When the current gain already keeps the peak under the ceiling the target is 1 and the gain
    // creeps back up with the release.
    const float target = peak * fx.gain > ceiling ? ceiling / std::max(peak, 1e-9f) : 1.0f;
    if (fx.gain > target) {
      fx.gain = target;
    } else {
      fx.gain = std::min(target, 1.0f) * (1.0f - p60) + fx.gain * p60;
    }
    for (std::size_t k = 0; k < channels; ++k) frame[k] *= fx.gain;
  }
}

// ---- equaliser

namespace eq_detail {

constexpr double kLowShelfHz = 120.0;
constexpr double kPeakHz = 2500.0;
constexpr double kHighShelfHz = 8000.0;
constexpr float kHighPassFromHz = 10.0f;
constexpr float kGainDeadZoneDb = 0.05f;

// Coefficients already divided by a0.
inline void set(Biquad& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept {
  s.b0 = static_cast<float>(b0 / a0);
  s.b1 = static_cast<float>(b1 / a0);
  s.b2 = static_cast<float>(b2 / a0);
  s.a1 = static_cast<float>(a1 / a0);
  s.a2 = static_cast<float>(a2 / a0);
}

inline double omega(double hz, double sr) noexcept { return 2.0 * std::numbers::pi * hz / sr; }

// Dividing by the square root of 2 equals sin(w) / (2Q) with Q = 1/sqrt(2), a Butterworth response
// without a resonant bump.
inline void design_high_pass(Biquad& s, double hz, double sr) noexcept {
  const double w = omega(hz, sr);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / std::numbers::sqrt2;
  set(s, (1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

inline void design_low_shelf(Biquad& s, double db, double sr) noexcept {
  // The divisor is 40 because a is the square root of the shelf's linear gain: +6 dB gives a of
  // about 1.41, and the response at 0 Hz is a * a, about 2.
  const double a = std::pow(10.0, db / 40.0);
  const double w = omega(kLowShelfHz, sr);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / 2.0 * std::numbers::sqrt2;
  const double k = 2.0 * std::sqrt(a) * alpha;
  set(s, a * ((a + 1.0) - (a - 1.0) * cw + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
      a * ((a + 1.0) - (a - 1.0) * cw - k), (a + 1.0) + (a - 1.0) * cw + k, -2.0 * ((a - 1.0) + (a + 1.0) * cw),
      (a + 1.0) + (a - 1.0) * cw - k);
}

inline void design_peak(Biquad& s, double db, double sr) noexcept {
  const double a = std::pow(10.0, db / 40.0);
  const double w = omega(kPeakHz, sr);
  const double cw = std::cos(w);
  // The divisor 1.8 is 2Q with Q = 0.9. The gain at the centre frequency is again a * a.
  const double alpha = std::sin(w) / 1.8;
  set(s, 1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a);
}

// Mirror image of the low shelf: gain 1 at 0 Hz, a * a at Nyquist.
inline void design_high_shelf(Biquad& s, double db, double sr) noexcept {
  const double a = std::pow(10.0, db / 40.0);
  const double w = omega(kHighShelfHz, sr);
  const double cw = std::cos(w);
  const double alpha = std::sin(w) / 2.0 * std::numbers::sqrt2;
  const double k = 2.0 * std::sqrt(a) * alpha;
  set(s, a * ((a + 1.0) + (a - 1.0) * cw + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
      a * ((a + 1.0) + (a - 1.0) * cw - k), (a + 1.0) - (a - 1.0) * cw + k, 2.0 * ((a - 1.0) - (a + 1.0) * cw),
      (a + 1.0) - (a - 1.0) * cw - k);
}

// Exactly 0.05 dB counts as active, for boost and cut alike. NaN and infinity switch the band off.
inline bool band_active(float db) noexcept { return std::isfinite(db) && std::fabs(db) >= kGainDeadZoneDb; }

// Transposed direct form II, channel by channel over the interleaved block. Channels
// beyond the filter memory pass through unfiltered.
inline void run(Biquad& s, float* buf, std::size_t frames, std::size_t channels) noexcept {
  const std::size_t filtered = channels < kFxChannels ? channels : kFxChannels;
  for (std::size_t k = 0; k < filtered; ++k) {
    float s1 = s.s1[k], s2 = s.s2[k];
    for (std::size_t j = 0; j < frames; ++j) {
      float& x = buf[j * channels + k];
      const float in = x;
      const float y = s.b0 * in + s1;
      // Needs the old s2, so it must run before s2 is overwritten on the next line.
      s1 = s.b1 * in - s.a1 * y + s2;
      s2 = s.b2 * in - s.a2 * y;
      x = y;
    }
    s.s1[k] = s1;
    s.s2[k] = s2;
  }
}

}  // namespace eq_detail
using namespace eq_detail;

inline void process_eq(Eq& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                       std::uint32_t sample_rate) noexcept {
  const double sr = static_cast<double>(sample_rate);
  const float hp = value_at(fx.highpass_hz, position);
  const float low = value_at(fx.low_db, position);
  const float mid = value_at(fx.mid_db, position);
  const float high = value_at(fx.high_db, position);
  // Binds by position, so the array order is high-pass, low shelf, peak, high shelf, and the loop
  // at the end runs them in series in that order.
  auto& [hp_s, low_s, mid_s, high_s] = fx.sections;
  // A frequency that is not finite or at or above Nyquist cannot be designed; such a
  // section stays off rather than fill the mix with NaN.
  hp_s.bypass = !(hp >= kHighPassFromHz) || !(static_cast<double>(hp) < sr / 2.0);
  low_s.bypass = !band_active(low);
  mid_s.bypass = !band_active(mid);
  high_s.bypass = !band_active(high);
  // A design rewrites only the coefficients. The filter memory stays, so a parameter that moves
  // between blocks does not restart the filter.
  if (!hp_s.bypass) design_high_pass(hp_s, hp, sr);
  if (!low_s.bypass) design_low_shelf(low_s, low, sr);
  if (!mid_s.bypass) design_peak(mid_s, mid, sr);
  if (!high_s.bypass) design_high_shelf(high_s, high, sr);
  for (auto& s : fx.sections) {
    if (!s.bypass) run(s, buf, frames, channels);
  }
}

// ---- chain
inline void process_chain(AudioFxChain& chain, float* buf, std::size_t n, std::size_t channels,
                          std::uint64_t position) noexcept {
  if (channels == 0 || chain.effects.empty()) return;
  // Samples left over after the last whole frame are not touched by the effects.
  const std::size_t frames = n / channels;
  for (auto& fx : chain.effects) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          // The final branch takes whatever is not listed, so a new effect type needs a branch of
          // its own before it.
          if constexpr (std::is_same_v<T, Eq>) {
            previous::process_eq(e, buf, frames, channels, position, chain.sample_rate);
          } else if constexpr (std::is_same_v<T, Compressor>) {
            previous::process_compressor(e, buf, frames, channels, position, chain.sample_rate);
          } else if constexpr (std::is_same_v<T, Gate>) {
            previous::process_gate(e, buf, frames, channels, position, chain.sample_rate);
          } else {
            previous::process_limiter(e, buf, frames, channels, position, chain.sample_rate);
          }
        },
        fx.kind);
  }
}

// ---- mixer
namespace mixer_detail {

constexpr float kSampleScale = 1.0f / 32768.0f;
// Largest double below 2^64. Converting 2^64 or more to uint64_t is undefined, so the source
// position is compared with this first.
constexpr double kLastIndex = 18446744073709549568.0;

inline std::uint64_t end_of(std::uint64_t start, std::uint64_t length) noexcept {
  // Saturates instead of wrapping; a wrapped end would lie before the start and the segment would
  // vanish.
  return start > UINT64_MAX - length ? UINT64_MAX : start + length;
}

// Rises from 0 through 0.5 at the midpoint to 1. The length must not be zero; fade_at calls it
// only with an index below the fade length.
inline float raised_cosine(std::uint64_t into, std::uint64_t length) noexcept {
  const float x = std::min(static_cast<float>(static_cast<double>(into) / static_cast<double>(length)), 1.0f);
  return 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * x);
}

inline float fade_at(const MixSegment& s, std::uint64_t u) noexcept {
  float fade = 1.0f;
  if (u < s.fade_in) fade *= raised_cosine(u, s.fade_in);
  if (s.fade_out > 0) {
    // Counts frames to the end: with length 1000 and fade_out 100, u = 950 gives r = 50 and a
    // factor of 0.5. Where fade-in and fade-out overlap the two factors multiply.
    const std::uint64_t r = s.length > u ? s.length - u : 0;
    if (r < s.fade_out) fade *= raised_cosine(r, s.fade_out);
  }
  return fade;
}

}  // namespace mixer_detail

inline float segment_envelope(const MixSegment& s, std::uint64_t u) noexcept {
  const float curve = s.gain_points.empty() ? 1.0f : previous::evaluate_points(s.gain_points, u);
  return s.gain * curve * mixer_detail::fade_at(s, u);
}

inline void render_segments(std::span<const MixSegment> segments, const AudioBufferMap& buffers, std::uint64_t position,
                            float* out, std::size_t n, std::size_t channels, bool envelope) noexcept {
  using namespace mixer_detail;
  if (n == 0 || channels == 0 || segments.empty()) return;
  const std::uint64_t frames = n / channels;
  const std::uint64_t block_end = end_of(position, frames);
  for (const auto& s : segments) {
    const std::uint64_t seg_end = end_of(s.start_sample, s.length);
    if (!(s.start_sample < block_end && position < seg_end)) continue;
    const auto found = buffers.find(s.source_key);
    if (found == buffers.end() || !found->second) continue;
    const AudioBuffer& buffer = *found->second;
    const std::size_t c = buffer.channels();
    const std::uint64_t f = buffer.frames();
    const std::int16_t* data = buffer.samples().data();
    // A rate that is zero, negative or not finite plays at normal speed.
    const double speed = std::isfinite(s.rate_factor) && s.rate_factor > 0.0f ? s.rate_factor : 1.0;
    const double offset = static_cast<double>(s.source_offset);
    const std::uint64_t first = std::max(s.start_sample, position);
    const std::uint64_t last = std::min(block_end, seg_end);
    for (std::uint64_t d = first; d < last; ++d) {
      const std::uint64_t u = d - s.start_sample;
      // Computed from u rather than accumulated, so block boundaries do not shift the source
      // position. Speed 1.5, offset 100 and u = 3 give 104.5: source frame 104 with t = 0.5.
      const double x = static_cast<double>(u) * speed + offset;
      if (!(x < kLastIndex)) break;
      const std::uint64_t i = static_cast<std::uint64_t>(x);
      const float t = static_cast<float>(x - static_cast<double>(i));
      // Interpolation reads frame i and the one after it, so the segment falls silent once i
      // reaches the buffer's last frame.
      if (i + 1 >= f) break;
      const float g = envelope ? previous::segment_envelope(s, u) : 1.0f;
      const std::int16_t* a = data + i * c;
      const std::int16_t* b = a + c;
      auto sample = [a, b, t](std::size_t k) {
        const float lo = static_cast<float>(a[k]);
        return (lo + (static_cast<float>(b[k]) - lo) * t) * kSampleScale;
      };
      float* o = out + (d - position) * channels;
      // A mono output gets the average of the source channels, a mono source goes to the first two
      // outputs, and otherwise channels pair up by index with the surplus ignored.
      if (channels == 1 && c > 1) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < c; ++k) sum += sample(k);
        o[0] += g * sum / static_cast<float>(c);
      } else if (channels >= 2 && c == 1) {
        const float v = sample(0);
        o[0] += g * v;
        o[1] += g * v;
      } else {
        const std::size_t m = std::min(channels, c);
        for (std::size_t k = 0; k < m; ++k) o[k] += g * sample(k);
      }
    }
  }
}

// ---- graph
namespace graph_detail {

inline void reset_chain(const TryLock<AudioFxChain>& chain) noexcept {
  if (auto g = chain.try_lock()) g->reset();
}

inline void check_jump(const MixPlan& plan, std::uint64_t position, std::uint64_t frames) noexcept {
  auto expected = plan.expected_position.try_lock();
  // If the lock is busy, neither the reset nor the update of the expected position happens for
  // this block.
  if (!expected) return;
  // A block of 512 frames at 1000 makes 1512 the expected position; any other start clears the
  // chains, so old tails do not ring into the new place.
  if (position != *expected) {
    for (const auto& fx : plan.fx_segments) reset_chain(fx.chain);
    for (const auto& bus : plan.buses) {
      for (const auto& fx : bus.fx_segments) reset_chain(fx.chain);
      reset_chain(bus.chain);
    }
    reset_chain(plan.master);
  }
  *expected = position + frames;
}

inline void process_master(const MixPlan& plan, float* buf, std::size_t n, std::size_t channels,
                           std::uint64_t position) noexcept {
  if (auto master = plan.master.try_lock(); master && !master->empty()) {
    process_chain(*master, buf, n, channels, position);
  }
}

inline void render_fx_segment(const FxSegment& fx, const AudioBufferMap& buffers, std::uint64_t p, float* chunk,
                              std::size_t c, std::size_t channels, float* a) noexcept {
  const MixSegment& s = fx.segment;
  const std::uint64_t m = c / channels;
  const std::uint64_t seg_end = s.start_sample > UINT64_MAX - s.length ? UINT64_MAX : s.start_sample + s.length;
  if (!(p < seg_end && s.start_sample < p + m)) return;
  std::fill(a, a + c, 0.0f);
  // Rendered without gain and fades, so the chain processes the raw source. The envelope is
  // applied afterwards, which lets a fade-out also fade what the effects add.
  render_segments({&s, 1}, buffers, p, a, c, channels, false);
  if (auto chain = fx.chain.try_lock()) {
    // Parameter curves of a segment's chain count from the segment's start, so they move with it.
    // A chunk that begins before the segment uses 0.
    process_chain(*chain, a, c, channels, p > s.start_sample ? p - s.start_sample : 0);
  }
  const std::uint64_t first = std::max(p, s.start_sample);
  const std::uint64_t last = std::min(p + m, seg_end);
  for (std::uint64_t d = first; d < last; ++d) {
    const float g = previous::segment_envelope(s, d - s.start_sample);
    const std::size_t j = static_cast<std::size_t>(d - p) * channels;
    for (std::size_t k = 0; k < channels; ++k) chunk[j + k] += g * a[j + k];
  }
}

}  // namespace graph_detail

// The plan's effect path and plain path as they were; the fallback paths of a busy
// lock or a channel mismatch are left out (their mixing is the dry path above).
inline void render(const MixPlan& plan, const AudioBufferMap& buffers, std::uint64_t position, float* out,
                   std::size_t n, std::size_t channels) noexcept {
  using namespace graph_detail;
  if (n == 0) return;
  std::fill(out, out + n, 0.0f);
  if (channels == 0) return;
  const ScopedFlushDenormals flush;
  const bool effect_path = plan.has_effects();
  // This path returns before check_jump, so the expected position stays as it was and a later
  // block with matching channels normally counts as a jump.
  if (effect_path && channels != plan.channels) {
    render_segments(plan.dry, buffers, position, out, n, channels, true);
    return;
  }
  const std::size_t frames = n / channels;
  check_jump(plan, position, frames);
  if (!effect_path) {
    render_segments(plan.segments, buffers, position, out, n, channels, true);
    process_master(plan, out, n, channels, position);
    return;
  }
  auto scratch = plan.scratch.try_lock();
  if (!scratch) {
    render_segments(plan.dry, buffers, position, out, n, channels, true);
    return;
  }
  // The a buffer holds one effect segment, b a whole bus. They must be separate because a is
  // cleared and refilled while b accumulates. Each needs room for kMixChunkFrames * channels
  // floats.
  float* a = scratch->a.data();
  float* b = scratch->b.data();
  // Each chunk passes through all stages before the next begins, so effect parameters are re-read
  // every kMixChunkFrames frames.
  for (std::size_t done = 0; done < frames; done += kMixChunkFrames) {
    const std::size_t chunk_frames = std::min(kMixChunkFrames, frames - done);
    const std::uint64_t p = position + done;
    const std::size_t c = chunk_frames * channels;
    float* chunk = out + done * channels;
    render_segments(plan.segments, buffers, p, chunk, c, channels, true);
    for (const auto& fx : plan.fx_segments) render_fx_segment(fx, buffers, p, chunk, c, channels, a);
    for (const auto& bus : plan.buses) {
      std::fill(b, b + c, 0.0f);
      render_segments(bus.segments, buffers, p, b, c, channels, true);
      for (const auto& fx : bus.fx_segments) render_fx_segment(fx, buffers, p, b, c, channels, a);
      // Bus and master chains receive the plan position, unlike segment chains. The bus gain
      // follows the chain, so it does not change the level its compressor or gate reacts to.
      if (auto chain = bus.chain.try_lock()) process_chain(*chain, b, c, channels, p);
      for (std::size_t i = 0; i < c; ++i) chunk[i] += b[i] * bus.gain;
    }
    process_master(plan, chunk, c, channels, p);
  }
}

}  // namespace quarn::audio::previous
