/*
 * Measures the loudness of interleaved audio as it streams in. Each frame goes through two filters
 * per channel, and the weighted squares add up to one power value that feeds two sets of
 * overlapping windows, 0.4 s and 3 s long. Frames take a scalar path until three are in the
 * history; stereo then normally switches to an SSE2 path that works on the same state and must
 * give the same numbers. Push calls may be repeated; report() comes last and turns the finished
 * window means into gated figures.
 */
#include "quarn/audio/loudness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

namespace quarn::audio {

namespace {

// The result sizes and divides windows, so it is kept between 1 and the largest uint64_t; the
// negated test sends NaN to 1 as well. At 48,000 Hz, 0.4 s gives 19,200 frames and 0.1 s gives
// 4,800.
uint64_t window_frames(double seconds, uint32_t sample_rate) {
  const double v = std::round(seconds * static_cast<double>(sample_rate));
  if (!(v > 0.0)) return 1;
  if (v >= static_cast<double>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return std::max<uint64_t>(1, static_cast<uint64_t>(v));
}

double loudness_of(double power) {
  // std::max would hand a NaN first argument straight back, so it is replaced here. NaN and
  // silence both come out at -100.691, below the -70 gates in report().
  if (std::isnan(power)) power = 1e-10;
  return 10.0 * std::log10(std::max(power, 1e-10)) - 0.691;
}

float peak_db(double peak) { return peak > 1e-6 ? static_cast<float>(20.0 * std::log10(peak)) : -100.0f; }

double mean_of(const std::vector<double>& v) {
  double sum = 0.0;
  for (double p : v) sum += p;
  return sum / static_cast<double>(v.size());
}

}  // namespace

// Both filters are divided through by their a0, so running them needs no division. A zero rate
// leads to NaN coefficients, and report() returns early for that rate.
KWeightingFilter KWeightingFilter::design(uint32_t sample_rate) {
  const double fs = static_cast<double>(sample_rate);
  KWeightingFilter f;
  {
    const double k = std::tan(5284.078578647624 / fs);
    const double q = 0.7071752369554193;
    const double vh = 1.584864691282647;
    const double vb = 1.2587209263246437;
    const double a0 = 1.0 + k / q + k * k;
    // At zero frequency numerator and denominator both come to 4*k*k/a0, so the gain there is 1;
    // at half the sample rate it is vh, about 4 dB.
    f.shelf.b0 = (vh + vb * k / q + k * k) / a0;
    f.shelf.b1 = 2.0 * (k * k - vh) / a0;
    f.shelf.b2 = (vh - vb * k / q + k * k) / a0;
    f.shelf.a1 = 2.0 * (k * k - 1.0) / a0;
    f.shelf.a2 = (1.0 - k / q + k * k) / a0;
  }
  {
    const double k = std::tan(119.80611514566837 / fs);
    const double q = 0.5003270373253953;
    const double a0 = 1.0 + k / q + k * k;
    // The numerator sums to 1 - 2 + 1 = 0, so a constant offset in the signal adds no power once
    // the filter has settled.
    f.high_pass.b0 = 1.0 / a0;
    f.high_pass.b1 = -2.0 / a0;
    f.high_pass.b2 = 1.0 / a0;
    f.high_pass.a1 = 2.0 * (k * k - 1.0) / a0;
    f.high_pass.a2 = (1.0 - k / q + k * k) / a0;
  }
  return f;
}

// Window i covers the frames from i * hop up to i * hop + window, and its running sum lives in
// lane i % lanes. Zero arguments become 1 because both values are used as divisors.
WindowAccumulator::WindowAccumulator(uint64_t window, uint64_t hop)
    : window_(window == 0 ? 1 : window), hop_(hop == 0 ? 1 : hop) {
  // At most this many windows overlap any one frame.
  lanes_.assign(static_cast<size_t>((window_ + hop_ - 1) / hop_), 0.0);
}

// Frames that can be added before the next window opens or closes. Within such a run the set of
// open windows does not change, which lets push_stereo keep the sums in registers.
uint64_t WindowAccumulator::frames_to_boundary() const noexcept {
  const uint64_t opens = next_open_ * hop_;
  const uint64_t closes = oldest_open_ < next_open_ ? oldest_open_ * hop_ + window_ : opens;
  return std::min(opens, closes) - frames_;
}

// Call it after the frames' power is in the lanes, and with no more than frames_to_boundary()
// frames: both tests use equality, so a step past a boundary would miss it for good.
void WindowAccumulator::advance(uint64_t frames) {
  frames_ += frames;
  const size_t lanes = lanes_.size();
  // Closing comes before opening because both can use one lane. With window 19,200 and hop 4,800,
  // frame count 19,200 ends window 0 and starts window 4, both in lane 0, which must be read
  // before it is zeroed.
  while (oldest_open_ < next_open_ && oldest_open_ * hop_ + window_ == frames_) {
    means_.push_back(lanes_[static_cast<size_t>(oldest_open_ % lanes)] / static_cast<double>(window_));
    oldest_open_ += 1;
  }
  if (next_open_ * hop_ == frames_) {
    // push_stereo adds power to lanes without an open window too, so whatever has gathered here
    // must be cleared.
    lanes_[static_cast<size_t>(next_open_ % lanes)] = 0.0;
    next_open_ += 1;
  }
}

LoudnessMeter::LoudnessMeter(uint32_t sample_rate, size_t channels)
    : sample_rate_(sample_rate),
      channels_(channels == 0 ? 1 : channels),
      weights_(channels_, 1.0),
      filters_(channels_, KWeightingFilter::design(sample_rate)),
      history_(channels_ * 3, 0.0),
      blocks_(window_frames(0.4, sample_rate), window_frames(0.1, sample_rate)),
      short_term_(window_frames(3.0, sample_rate), window_frames(1.0, sample_rate)) {
  if (channels_ > 4) {
    weights_[3] = 1.41;
    weights_[4] = 1.41;
  }
}

// push_stereo repeats this arithmetic in the same order, so a change to one has to be made in the
// other.
template <typename Sample, typename Widen>
void LoudnessMeter::push_frame_scalar(const Sample* frame, Widen widen) {
  double power = 0.0;
  for (size_t c = 0; c < channels_; ++c) {
    const double x = widen(frame[c]);
    if (std::fabs(x) > sample_peak_) sample_peak_ = std::fabs(x);
    double* h = &history_[c * 3];
    const double h0 = h[0], h1 = h[1], h2 = h[2];
    h[0] = h1;
    h[1] = h2;
    h[2] = x;
    if (warm_up_ >= 3) {
      // A cubic that passes through h1 at t = 0 and h2 at t = 1, with h0 and x shaping the slopes.
      // Samples 0, 1, 1, 0 give a = 0.5, b = -0.5 and cc = 0, so t = 0.5 yields 1 + 0.25 - 0.125 =
      // 1.125, a peak that no sample shows.
      const double a = 0.5 * (h2 - h0);
      const double b = h0 - 2.5 * h1 + 2.0 * h2 - 0.5 * x;
      const double cc = -0.5 * h0 + 1.5 * h1 - 1.5 * h2 + 0.5 * x;
      for (double t : {0.25, 0.5, 0.75}) {
        const double v = h1 + t * a + t * t * b + t * t * t * cc;
        if (std::fabs(v) > true_peak_) true_peak_ = std::fabs(v);
      }
    }
    const double y = filters_[c].process(x);
    power += weights_[c] * y * y;
  }
  blocks_.append(power);
  short_term_.append(power);
  warm_up_ = std::min(warm_up_ + 1, 3u);
}

// Stereo after the warm-up: both channels' chains side by side in one register, each
// lane doing the scalar path's operations in the scalar path's order.
template <typename Sample, typename Widen>
void LoudnessMeter::push_stereo(const Sample* samples, size_t frames, Widen widen) {
  const __m128d sign = _mm_set1_pd(-0.0);
  const auto abs = [sign](__m128d v) { return _mm_andnot_pd(sign, v); };
  // NaN never raises a peak, as in the scalar comparison.
  const auto raise = [](__m128d peak, __m128d v) { return _mm_max_pd(v, peak); };
  KWeightingFilter& f0 = filters_[0];
  KWeightingFilter& f1 = filters_[1];
  // _mm_set_pd takes the high lane first, so the swap puts channel 0 in the low lane, where yy[0]
  // and unpair expect it.
  const auto pair = [](double a, double b) { return _mm_set_pd(b, a); };
  const __m128d sb0 = pair(f0.shelf.b0, f1.shelf.b0), sb1 = pair(f0.shelf.b1, f1.shelf.b1),
                sb2 = pair(f0.shelf.b2, f1.shelf.b2), sa1 = pair(f0.shelf.a1, f1.shelf.a1),
                sa2 = pair(f0.shelf.a2, f1.shelf.a2);
  const __m128d hb0 = pair(f0.high_pass.b0, f1.high_pass.b0), hb1 = pair(f0.high_pass.b1, f1.high_pass.b1),
                hb2 = pair(f0.high_pass.b2, f1.high_pass.b2), ha1 = pair(f0.high_pass.a1, f1.high_pass.a1),
                ha2 = pair(f0.high_pass.a2, f1.high_pass.a2);
  // From here until the write-back after the loop, filter state, history and peaks live in
  // registers and the members are out of date.
  __m128d sz1 = pair(f0.shelf.z1, f1.shelf.z1), sz2 = pair(f0.shelf.z2, f1.shelf.z2);
  __m128d hz1 = pair(f0.high_pass.z1, f1.high_pass.z1), hz2 = pair(f0.high_pass.z2, f1.high_pass.z2);
  __m128d h0 = pair(history_[0], history_[3]), h1 = pair(history_[1], history_[4]), h2 = pair(history_[2], history_[5]);
  __m128d sample_peak = _mm_set1_pd(sample_peak_), true_peak = _mm_set1_pd(true_peak_);
  const double w0 = weights_[0], w1 = weights_[1];
  const __m128d half = _mm_set1_pd(0.5), two_half = _mm_set1_pd(2.5), two = _mm_set1_pd(2.0),
                minus_half = _mm_set1_pd(-0.5), one_half = _mm_set1_pd(1.5);
  // Up to four windows of each kind are open at once; between two window boundaries
  // every frame's power goes into all their running sums, held in registers.
  std::vector<double>& block_lanes = blocks_.lanes();
  std::vector<double>& short_lanes = short_term_.lanes();
  // Slots 0 to 3 hold the block sums and 4 to 7 the short-term sums, so neither kind may have more
  // than four lanes. A slot without a lane collects power as well but is not copied back.
  alignas(16) double lanes[8] = {};
  size_t f = 0;
  while (f < frames) {
    const size_t run = static_cast<size_t>(
        std::min<uint64_t>({blocks_.frames_to_boundary(), short_term_.frames_to_boundary(), frames - f}));
    std::copy(block_lanes.begin(), block_lanes.end(), lanes);
    std::copy(short_lanes.begin(), short_lanes.end(), lanes + 4);
    __m128d b01 = _mm_load_pd(lanes), b23 = _mm_load_pd(lanes + 2);
    __m128d s01 = _mm_load_pd(lanes + 4), s23 = _mm_load_pd(lanes + 6);
    const size_t end = f + run;
    for (; f < end; ++f) {
      const __m128d x = pair(widen(samples[2 * f]), widen(samples[2 * f + 1]));
      sample_peak = raise(sample_peak, abs(x));
      const __m128d a = _mm_mul_pd(half, _mm_sub_pd(h2, h0));
      const __m128d b =
          _mm_sub_pd(_mm_add_pd(_mm_sub_pd(h0, _mm_mul_pd(two_half, h1)), _mm_mul_pd(two, h2)), _mm_mul_pd(half, x));
      const __m128d cc = _mm_add_pd(
          _mm_sub_pd(_mm_add_pd(_mm_mul_pd(minus_half, h0), _mm_mul_pd(one_half, h1)), _mm_mul_pd(one_half, h2)),
          _mm_mul_pd(half, x));
      for (double ts : {0.25, 0.5, 0.75}) {
        const __m128d t = _mm_set1_pd(ts);
        const __m128d tt = _mm_mul_pd(t, t);
        const __m128d v = _mm_add_pd(_mm_add_pd(_mm_add_pd(h1, _mm_mul_pd(t, a)), _mm_mul_pd(tt, b)),
                                     _mm_mul_pd(_mm_mul_pd(tt, t), cc));
        true_peak = raise(true_peak, abs(v));
      }
      h0 = h1;
      h1 = h2;
      h2 = x;
      // The shelf output sy feeds the high-pass. Each z1 is computed from the old z2, so z2 has to
      // be updated after it.
      const __m128d sy = _mm_add_pd(_mm_mul_pd(sb0, x), sz1);
      sz1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(sb1, x), _mm_mul_pd(sa1, sy)), sz2);
      sz2 = _mm_sub_pd(_mm_mul_pd(sb2, x), _mm_mul_pd(sa2, sy));
      const __m128d y = _mm_add_pd(_mm_mul_pd(hb0, sy), hz1);
      hz1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(hb1, sy), _mm_mul_pd(ha1, y)), hz2);
      hz2 = _mm_sub_pd(_mm_mul_pd(hb2, sy), _mm_mul_pd(ha2, y));
      alignas(16) double yy[2];
      _mm_store_pd(yy, y);
      double power = 0.0;
      power += w0 * yy[0] * yy[0];
      power += w1 * yy[1] * yy[1];
      const __m128d p = _mm_set1_pd(power);
      b01 = _mm_add_pd(b01, p);
      b23 = _mm_add_pd(b23, p);
      s01 = _mm_add_pd(s01, p);
      s23 = _mm_add_pd(s23, p);
    }
    _mm_store_pd(lanes, b01);
    _mm_store_pd(lanes + 2, b23);
    _mm_store_pd(lanes + 4, s01);
    _mm_store_pd(lanes + 6, s23);
    // The sums must be back in the accumulators before advance(), which reads and resets them.
    std::copy(lanes, lanes + block_lanes.size(), block_lanes.begin());
    std::copy(lanes + 4, lanes + 4 + short_lanes.size(), short_lanes.begin());
    blocks_.advance(run);
    short_term_.advance(run);
  }
  const auto unpair = [](__m128d v, double& a, double& b) {
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, v);
    a = lanes[0];
    b = lanes[1];
  };
  unpair(sz1, f0.shelf.z1, f1.shelf.z1);
  unpair(sz2, f0.shelf.z2, f1.shelf.z2);
  unpair(hz1, f0.high_pass.z1, f1.high_pass.z1);
  unpair(hz2, f0.high_pass.z2, f1.high_pass.z2);
  unpair(h0, history_[0], history_[3]);
  unpair(h1, history_[1], history_[4]);
  unpair(h2, history_[2], history_[5]);
  double p0 = 0.0, p1 = 0.0;
  unpair(sample_peak, p0, p1);
  sample_peak_ = std::max(p0, p1);
  unpair(true_peak, p0, p1);
  true_peak_ = std::max(p0, p1);
}

// Samples beyond the last whole frame are dropped, so a chunk that ends inside a frame would shift
// the channels of the next chunk.
template <typename Sample, typename Widen>
void LoudnessMeter::push(const Sample* samples, size_t count, Widen widen) {
  const size_t frames = count / channels_;
  size_t f = 0;
  for (; f < frames && warm_up_ < 3; ++f) push_frame_scalar(samples + f * channels_, widen);
  // Rounding can make five windows overlap: at 11,024 Hz the block is 4,410 frames and the hop
  // 1,102, and four hops cover just 4,408. Such rates stay on the scalar path, because push_stereo
  // has room for four.
  if (channels_ == 2 && blocks_.lanes().size() <= 4 && short_term_.lanes().size() <= 4) {
    push_stereo(samples + f * 2, frames - f, widen);
  } else {
    for (; f < frames; ++f) push_frame_scalar(samples + f * channels_, widen);
  }
  total_frames_ += frames;
}

void LoudnessMeter::push_interleaved(const float* samples, size_t count) {
  push(samples, count, [](float s) { return static_cast<double>(s); });
}

void LoudnessMeter::push_interleaved_i16(const int16_t* samples, size_t count) {
  // The factor is exactly 1/32768, so -32,768 maps to -1.0 and 32,767 to just under 1.0.
  push(samples, count, [](int16_t s) { return static_cast<double>(s) * 0.000030517578125; });
}

LoudnessReport LoudnessMeter::report() && {
  LoudnessReport r;
  if (total_frames_ == 0 || sample_rate_ == 0) return r;
  r.sample_peak_dbfs = peak_db(sample_peak_);
  r.true_peak_dbtp = peak_db(std::max(true_peak_, sample_peak_));

  std::vector<double> gated;
  for (double p : blocks_.means()) {
    if (loudness_of(p) > -70.0) gated.push_back(p);
  }
  double integrated = -70.0;
  if (!gated.empty()) {
    // The second gate lies 10 below the mean of what passed the first, averaged as power and not
    // in decibels. Means of 0.1 and 0.0001 average 0.05005, or -13.697, which puts the threshold
    // at -23.697; the quieter block, at -40.691, drops out and the result is -10.691.
    const double threshold = loudness_of(mean_of(gated)) - 10.0;
    std::vector<double> relative;
    for (double p : gated) {
      if (loudness_of(p) > threshold) relative.push_back(p);
    }
    if (!relative.empty()) integrated = loudness_of(mean_of(relative));
  }
  r.integrated_lufs = static_cast<float>(integrated);

  std::vector<double> s;
  for (double p : short_term_.means()) {
    const double l = loudness_of(p);
    if (l > -70.0) s.push_back(l);
  }
  double range = 0.0;
  if (s.size() >= 2) {
    std::sort(s.begin(), s.end());
    const double m = mean_of(s);
    std::vector<double> k;
    for (double l : s) {
      if (l > m - 20.0) k.push_back(l);
    }
    if (k.size() >= 2) {
      // k keeps the ascending order of s, so indexes act as percentiles: with 40 values lo is k[4]
      // and hi is k[38].
      const double n = static_cast<double>(k.size());
      const double lo = k[static_cast<size_t>(0.1 * n)];
      const double hi = k[static_cast<size_t>(std::min(0.95 * n, n - 1.0))];
      range = std::max(hi - lo, 0.0);
    }
  }
  r.loudness_range_lu = static_cast<float>(range);
  r.duration_secs = static_cast<double>(total_frames_) / static_cast<double>(sample_rate_);
  return r;
}

LoudnessReport measure_loudness(const int16_t* samples, size_t count, uint32_t sample_rate, size_t channels,
                                size_t output_channels) {
  LoudnessReport r;
  if (channels != 0 && count != 0 && sample_rate != 0) {
    LoudnessMeter meter(sample_rate, channels);
    meter.push_interleaved_i16(samples, count);
    r = std::move(meter).report();
  }
  return as_heard(r, channels, output_channels);
}

// The same signal on two channels doubles the power, and 10 * log10(2) is 3.0103. A silent mono
// source measured at -70 therefore reads about -66.99. Peaks and range stay as measured.
LoudnessReport as_heard(LoudnessReport r, size_t channels, size_t output_channels) {
  // Silence and emptiness too: a mono source plays on both output channels.
  if (channels == 1 && output_channels >= 2) r.integrated_lufs += 3.0103f;
  return r;
}

}  // namespace quarn::audio
