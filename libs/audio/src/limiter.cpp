#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "quarn/audio/audio_fx.hpp"
#include "simd_lanes.hpp"

namespace quarn::audio {

namespace {

// Frames whose peaks are measured before the gain runs through them.
constexpr std::size_t kPeakFrames = 256;

// v < 0 ? -v : v in every lane, so -0 and NaN keep their bits as the scalar form does.
__m128 magnitude(__m128 v) noexcept {
  const __m128 negative = _mm_cmplt_ps(v, _mm_setzero_ps());
  const __m128 flipped = _mm_xor_ps(v, _mm_set1_ps(-0.0f));
  return _mm_or_ps(_mm_and_ps(negative, flipped), _mm_andnot_ps(negative, v));
}

// The larger of peak and candidate; a NaN candidate is ignored.
__m128 raise(__m128 peak, __m128 candidate) noexcept {
  const __m128 above = _mm_cmpgt_ps(candidate, peak);
  return _mm_or_ps(_mm_and_ps(above, candidate), _mm_andnot_ps(above, peak));
}

// The peak of each frame of one channel, four frames at a time: line holds the three
// samples before the piece and then the piece itself. A frame's peak is the largest of
// its candidates over every channel, whatever order they are met in, so channels can
// be measured one after the other.
void raise_channel_peaks(const float* line, std::size_t n, float* peaks) noexcept {
  const __m128 half = _mm_set1_ps(0.5f), minus_half = _mm_set1_ps(-0.5f), two = _mm_set1_ps(2.0f),
               two_and_half = _mm_set1_ps(2.5f), one_and_half = _mm_set1_ps(1.5f);
  const __m128 quarter = _mm_set1_ps(0.25f), three_quarters = _mm_set1_ps(0.75f);
  for (std::size_t j = 0; j < n; j += kLanes) {
    const __m128 h0 = _mm_loadu_ps(line + j);
    const __m128 h1 = _mm_loadu_ps(line + j + 1);
    const __m128 h2 = _mm_loadu_ps(line + j + 2);
    const __m128 x = _mm_loadu_ps(line + j + 3);
    const __m128 c1 = half * (h2 - h0);
    const __m128 c2 = h0 - two_and_half * h1 + two * h2 - half * x;
    const __m128 c3 = minus_half * h0 + one_and_half * h1 - one_and_half * h2 + half * x;
    auto y = [&](__m128 t) { return ((c3 * t + c2) * t + c1) * t + h1; };
    __m128 peak = _mm_loadu_ps(peaks + j);
    peak = raise(peak, magnitude(x));
    peak = raise(peak, magnitude(h2));
    peak = raise(peak, magnitude(y(quarter)));
    peak = raise(peak, magnitude(y(half)));
    peak = raise(peak, magnitude(y(three_quarters)));
    _mm_storeu_ps(peaks + j, peak);
  }
}

}  // namespace

// True-peak ceiling with instant attack and a fixed 60 ms release. The interpolated
// part of the peak covers the interval between the two previous samples (Catmull-Rom
// through the last three samples and the current one); there is no look-ahead. The
// peaks of a piece of the block are measured first (they depend only on the input),
// then the gain runs through them frame by frame.
void process_limiter(Limiter& fx, float* buf, std::size_t frames, std::size_t channels, std::uint64_t position,
                     std::uint32_t sample_rate) noexcept {
  const float ceiling = std::pow(10.0f, fx.ceiling_db.value_at(position) / 20.0f);
  const float p60 = std::exp(-1.0f / (0.06f * static_cast<float>(sample_rate)));
  const std::size_t measured = std::min(channels, kFxChannels);
  float gain = fx.gain;
  // Room for whole groups of four past the piece's end; those lanes are never used.
  float peaks[kPeakFrames + kLanes];
  float line[3 + kPeakFrames + kLanes];
  for (std::size_t start = 0; start < frames; start += kPeakFrames) {
    const std::size_t n = std::min(kPeakFrames, frames - start);
    float* piece = buf + start * channels;
    std::fill(peaks, peaks + n + kLanes, 0.0f);
    for (std::size_t k = 0; k < measured; ++k) {
      auto& h = fx.history[k];
      line[0] = h[0];
      line[1] = h[1];
      line[2] = h[2];
      for (std::size_t j = 0; j < n; ++j) line[3 + j] = piece[j * channels + k];
      std::fill(line + 3 + n, line + 3 + n + kLanes, 0.0f);
      raise_channel_peaks(line, n, peaks);
      h = {line[n], line[n + 1], line[n + 2]};
    }
    for (std::size_t j = 0; j < n; ++j) {
      const float peak = peaks[j];
      const float target = peak * gain > ceiling ? ceiling / std::max(peak, 1e-9f) : 1.0f;
      if (gain > target) {
        gain = target;
      } else {
        gain = std::min(target, 1.0f) * (1.0f - p60) + gain * p60;
      }
      float* frame = piece + j * channels;
      for (std::size_t k = 0; k < channels; ++k) frame[k] *= gain;
    }
  }
  fx.gain = gain;
}

}  // namespace quarn::audio
