/*
 * Mixes 16-bit source buffers into a block of interleaved float output. For each segment that
 * overlaps the block, render_segments maps output frames to fractional source positions,
 * interpolates between two source frames and adds the result to out. Gains come from
 * segment_envelope_run, which fills them a piece at a time and must agree with segment_envelope
 * frame by frame. render_block clears the output first, while render_segments on its own adds to
 * what is there.
 */
#include "quarn/audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {

namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;
// Buffer positions at or past this cannot be held in 64 bits.
constexpr double kLastIndex = 18446744073709549568.0;

// Positions from a project file can be absurd; an end past the last frame index
// stays at the last index instead of wrapping to the start of the timeline.
std::uint64_t end_of(std::uint64_t start, std::uint64_t length) noexcept {
  return start > UINT64_MAX - length ? UINT64_MAX : start + length;
}

// Rises from 0 at the start through 0.5 halfway to 1 at length. A zero length would divide by
// zero, which the comparisons in fade_at rule out.
float raised_cosine(std::uint64_t into, std::uint64_t length) noexcept {
  const float x = std::min(static_cast<float>(static_cast<double>(into) / static_cast<double>(length)), 1.0f);
  return 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * x);
}

float fade_at(const MixSegment& s, std::uint64_t u) noexcept {
  float fade = 1.0f;
  if (u < s.fade_in) fade *= raised_cosine(u, s.fade_in);
  if (s.fade_out > 0) {
    // Frames left, counting this one. The last frame has r = 1, so a fade-out ends just above
    // zero. Where both fades overlap they multiply.
    const std::uint64_t r = s.length > u ? s.length - u : 0;
    if (r < s.fade_out) fade *= raised_cosine(r, s.fade_out);
  }
  return fade;
}

}  // namespace

float segment_envelope(const MixSegment& s, std::uint64_t u) noexcept {
  const float curve = s.gain_points.empty() ? 1.0f : evaluate_points(s.gain_points, u);
  return s.gain * curve * fade_at(s, u);
}

void segment_envelope_run(const MixSegment& s, std::uint64_t u0, std::size_t n, float* gains) noexcept {
  const auto& points = s.gain_points;
  if (points.empty()) {
    for (std::size_t j = 0; j < n; ++j) gains[j] = s.gain * 1.0f * fade_at(s, u0 + j);
    return;
  }
  // The search of evaluate_points, done once: frames only move forward, so the first
  // point after the frame only moves forward too. Each value is then evaluate_points'.
  const std::uint64_t front = points.front().first, back = points.back().first;
  auto after = std::upper_bound(points.begin(), points.end(), u0,
                                [](std::uint64_t p, const AutomationPoint& q) { return p < q.first; });
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint64_t u = u0 + j;
    float curve;
    if (u <= front) {
      curve = points.front().second;
    } else if (u >= back) {
      curve = points.back().second;
    } else {
      while (after->first <= u) ++after;
      // Both neighbours exist: u lies before the last point, which stops the loop, and after the
      // first, which moves after past begin(). Points of 0.0 at frame 0 and 1.0 at frame 100 give
      // 0.25 at frame 25.
      const auto& [o1, v1] = *after;
      const auto& [o0, v0] = *(after - 1);
      const std::uint64_t span = o1 > o0 ? o1 - o0 : 1;
      const std::uint64_t into = u > o0 ? u - o0 : 0;
      const float t = static_cast<float>(static_cast<double>(into) / static_cast<double>(span));
      curve = v0 + (v1 - v0) * t;
    }
    gains[j] = s.gain * curve * fade_at(s, u);
  }
}

void Mixer::render_segments(std::span<const MixSegment> segments, const AudioBufferMap& buffers, std::uint64_t position,
                            float* out, std::size_t n, std::size_t channels, bool envelope) noexcept {
  if (n == 0 || channels == 0 || segments.empty()) return;
  const std::uint64_t frames = n / channels;
  const std::uint64_t block_end = end_of(position, frames);
  for (const auto& s : segments) {
    const std::uint64_t seg_end = end_of(s.start_sample, s.length);
    // Both ranges are half-open, so a segment that ends exactly where the block starts is skipped.
    if (!(s.start_sample < block_end && position < seg_end)) continue;
    const auto found = buffers.find(s.source_key);
    if (found == buffers.end() || !found->second) continue;
    const AudioBuffer& buffer = *found->second;
    const std::size_t c = buffer.channels();
    const std::uint64_t f = buffer.frames();
    const std::int16_t* data = buffer.samples().data();
    // NaN, infinite, zero and negative factors play at normal speed. Because speed is positive, x
    // cannot fall as d grows, so the breaks below can end the whole segment.
    const double speed = std::isfinite(s.rate_factor) && s.rate_factor > 0.0f ? s.rate_factor : 1.0;
    const double offset = static_cast<double>(s.source_offset);
    const std::uint64_t first = std::max(s.start_sample, position);
    const std::uint64_t last = std::min(block_end, seg_end);
    float gains[kEnvelopeFrames];
    for (std::uint64_t d = first; d < last; ++d) {
      const std::uint64_t u = d - s.start_sample;
      const double x = static_cast<double>(u) * speed + offset;
      // x is never negative here, so truncation is the floor (and far cheaper).
      if (!(x < kLastIndex)) break;
      // With speed 1.5 and offset 10, u = 3 gives x = 14.5, so the result lies halfway between
      // source frames 14 and 15.
      const std::uint64_t i = static_cast<std::uint64_t>(x);
      const float t = static_cast<float>(x - static_cast<double>(i));
      // The last frame of a buffer is only ever the right end of an interpolation.
      if (i + 1 >= f) break;
      const std::size_t in_piece = static_cast<std::size_t>((d - first) % kEnvelopeFrames);
      // Gains are worked out kEnvelopeFrames at a time into an array on the stack; the last piece
      // is cut to the frames that remain.
      if (envelope && in_piece == 0) {
        segment_envelope_run(s, u, static_cast<std::size_t>(std::min<std::uint64_t>(kEnvelopeFrames, last - d)), gains);
      }
      const float g = envelope ? gains[in_piece] : 1.0f;
      const std::int16_t* a = data + i * c;
      const std::int16_t* b = a + c;
      auto sample = [a, b, t](std::size_t k) {
        const float lo = static_cast<float>(a[k]);
        return (lo + (static_cast<float>(b[k]) - lo) * t) * kSampleScale;
      };
      float* o = out + (d - position) * channels;
      // Mono output takes the average of the source channels, and a mono source goes to the first
      // two outputs alone. Otherwise channels pair up by index, and a surplus on either side is
      // left out.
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

void Mixer::render_block(std::span<const MixSegment> segments, const AudioBufferMap& buffers, std::uint64_t position,
                         float* out, std::size_t n, std::size_t channels) noexcept {
  std::fill(out, out + n, 0.0f);
  render_segments(segments, buffers, position, out, n, channels, true);
}

}  // namespace quarn::audio
