/*
 * Changes the length of interleaved 16-bit PCM by building the output from fixed-size blocks, each
 * taken from near its proportional place in the input. A search over the first channel shifts the
 * block to fit what followed the previous one, and a raised-cosine fade leads from that
 * continuation into the new block. The one position carried from block to block is where the last
 * one was taken.
 */
#include "quarn/audio/stretch/time_stretch.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace quarn::audio {

namespace {

constexpr std::size_t kHalfSpan = kStretchSearchSpan / 2;
constexpr std::size_t kWindowFrames = kStretchBlockFrames + kStretchSearchSpan;

// Frames [start, start + frames) of the input as floats; outside it, zeros.
void read_frames(std::span<const std::int16_t> input, std::size_t channels, std::int64_t in_frames, std::int64_t start,
                 std::size_t frames, std::vector<float>& out) {
  out.assign(frames * channels, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::int64_t f = start + static_cast<std::int64_t>(i);
    if (f < 0 || f >= in_frames) continue;
    const std::size_t at = static_cast<std::size_t>(f) * channels;
    for (std::size_t ch = 0; ch < channels; ++ch) out[i * channels + ch] = static_cast<float>(input[at + ch]);
  }
}

// Casting a double that does not fit is undefined, so NaN and huge values are caught first. Half
// the range leaves room for the offsets the caller adds.
std::int64_t round_nominal(std::uint64_t block, double ratio) {
  const double x = std::round(static_cast<double>(block) * static_cast<double>(kStretchBlockFrames) * ratio);
  if (std::isnan(x)) return 0;
  if (x >= 9.2e18) return INT64_MAX / 2;
  if (x <= -9.2e18) return INT64_MIN / 2;
  return static_cast<std::int64_t>(x);
}

}  // namespace

std::vector<std::int16_t> time_stretch(std::span<const std::int16_t> input, std::size_t channels,
                                       std::uint64_t out_frames) {
  if (channels == 0 || out_frames == 0) return {};
  const std::size_t total = channels * out_frames;
  std::vector<std::int16_t> out;
  if (input.empty()) {
    out.assign(total, 0);
    return out;
  }
  // The loop writes whole blocks, so the last may overshoot by up to one.
  out.reserve(total + kStretchBlockFrames * channels);
  const auto in_frames = static_cast<std::int64_t>(input.size() / channels);
  const double ratio = static_cast<double>(in_frames) / static_cast<double>(out_frames);

  std::array<float, kStretchBlockFrames> weight{};
  for (std::size_t j = 0; j < kStretchBlockFrames; ++j) {
    const float x = std::fmin(static_cast<float>(j) / static_cast<float>(kStretchBlockFrames), 1.0f);
    weight[j] = 0.5f - 0.5f * cosf(std::numbers::pi_v<float> * x);
  }

  std::vector<float> ref, win;
  std::array<float, kStretchCompareFrames> ref0{};
  std::array<float, kWindowFrames> win0{};
  // One block before the start, so that the first reference begins at input frame 0.
  std::int64_t prev = -static_cast<std::int64_t>(kStretchBlockFrames);
  for (std::uint64_t b = 0; out.size() < total; ++b) {
    read_frames(input, channels, in_frames, prev + static_cast<std::int64_t>(kStretchBlockFrames), kStretchBlockFrames,
                ref);
    const std::int64_t nominal = round_nominal(b, ratio);
    // The window starts half a span early: an offset of kHalfSpan means no shift.
    read_frames(input, channels, in_frames, nominal - static_cast<std::int64_t>(kHalfSpan), kWindowFrames, win);
    for (std::size_t k = 0; k < kStretchCompareFrames; ++k) ref0[k] = ref[k * channels];
    for (std::size_t k = 0; k < kWindowFrames; ++k) win0[k] = win[k * channels];
    const std::size_t o =
        best_offset_first_channel(ref0.data(), kStretchCompareFrames, win0.data(), kStretchSearchSpan);
    // One offset serves all channels, which keeps them aligned with each other.
    prev = nominal - static_cast<std::int64_t>(kHalfSpan) + static_cast<std::int64_t>(o);
    for (std::size_t j = 0; j < kStretchBlockFrames; ++j) {
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const float r = ref[j * channels + ch];
        // The weight is 0 at j = 0, so a block opens exactly on the continuation.
        const float v = r + (win[(o + j) * channels + ch] - r) * weight[j];
        const float rounded = std::fmin(std::fmax(std::round(v), -32768.0f), 32767.0f);
        out.push_back(static_cast<std::int16_t>(rounded));
      }
    }
  }
  out.resize(total);
  return out;
}

}  // namespace quarn::audio
