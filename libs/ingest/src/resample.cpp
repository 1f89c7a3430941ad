#include "quarn/ingest/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn::ingest {

namespace {

constexpr std::uint64_t kFrontLeft = 1u << 0;
constexpr std::uint64_t kFrontRight = 1u << 1;
constexpr std::uint64_t kFrontCentre = 1u << 2;

std::int16_t clamp_truncate(float v) {
  if (!(v >= -32768.0f)) return v != v ? 0 : -32768;  // NaN cannot occur from finite taps
  if (v > 32767.0f) return 32767;
  return static_cast<std::int16_t>(v);
}

std::uint32_t gcd_u32(std::uint32_t a, std::uint32_t b) {
  while (b != 0) {
    const std::uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

constexpr int kTaps = 64;
constexpr std::uint32_t kMaxPhases = 4096;

}  // namespace

std::vector<std::int16_t> fold_channels_to_stereo(std::span<const std::int16_t> samples, std::size_t channels,
                                                  bool known, std::uint64_t mask) {
  if (channels <= 2) return {samples.begin(), samples.end()};
  const std::size_t frames = samples.size() / channels;
  std::vector<std::int16_t> out;
  out.reserve(frames * 2);
  const bool has_fl = known && (mask & kFrontLeft);
  const bool has_fr = known && (mask & kFrontRight);
  const std::size_t right_pos = (known && has_fr && !has_fl) ? 0 : 1;
  const bool centre = known && (mask & kFrontCentre);
  const std::size_t centre_pos = static_cast<std::size_t>(has_fl) + static_cast<std::size_t>(has_fr);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::int16_t* frame = samples.data() + f * channels;
    const std::int16_t l = frame[0];
    const std::int16_t r = frame[right_pos];
    if (!centre) {
      out.push_back(l);
      out.push_back(r);
    } else {
      const float c = static_cast<float>(frame[centre_pos]) * 0.70710677f;
      out.push_back(clamp_truncate((static_cast<float>(l) + c) * 0.5857864f));
      out.push_back(clamp_truncate((static_cast<float>(r) + c) * 0.5857864f));
    }
  }
  return out;
}

std::vector<std::int16_t> resample_windowed_sinc(std::span<const std::int16_t> samples, std::size_t channels,
                                                 std::uint32_t source_rate, std::uint32_t target_rate) {
  if (samples.empty() || channels == 0 || source_rate == 0 || target_rate == 0 || source_rate == target_rate)
    return {samples.begin(), samples.end()};
  const std::uint32_t g = gcd_u32(source_rate, target_rate);
  const std::uint64_t L = target_rate / g;
  const std::uint64_t M = source_rate / g;
  const std::uint32_t phases = static_cast<std::uint32_t>(std::min<std::uint64_t>(L, kMaxPhases));
  const double h =
      target_rate >= source_rate
          ? 1.0
          : std::max(static_cast<double>(target_rate) / static_cast<double>(source_rate) - 0.0859375, 0.05);

  std::vector<float> coef(static_cast<std::size_t>(phases) * kTaps);
  for (std::uint32_t p = 0; p < phases; ++p) {
    for (int j = 0; j < kTaps; ++j) {
      const int k = j - 31;
      const double x = static_cast<double>(p) / static_cast<double>(phases) - static_cast<double>(k);
      const double t = (x + 32.0) / 64.0;
      const double window =
          0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * t) + 0.08 * std::cos(4.0 * std::numbers::pi * t);
      const double xh = x * h;
      const double sinc = std::fabs(xh) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * xh) / (std::numbers::pi * xh);
      coef[static_cast<std::size_t>(p) * kTaps + static_cast<std::size_t>(j)] = static_cast<float>(sinc * h * window);
    }
  }

  const std::uint64_t in_frames = samples.size() / channels;
  const std::uint64_t out_frames = static_cast<std::uint64_t>(target_rate) * in_frames / source_rate;
  std::vector<std::int16_t> out(static_cast<std::size_t>(out_frames * channels));
  const std::int16_t* in = samples.data();
  for (std::uint64_t i = 0; i < out_frames; ++i) {
    const std::uint64_t position = M * i;
    const std::uint64_t base = position / L;
    const std::uint64_t rem = position % L;
    const std::uint64_t phase = L <= kMaxPhases ? rem : rem * kMaxPhases / L;
    const float* c = coef.data() + phase * kTaps;
    std::int16_t* o = out.data() + i * channels;
    const std::int64_t first = static_cast<std::int64_t>(base) - 31;
    if (first >= 0 && static_cast<std::uint64_t>(first) + kTaps <= in_frames) {
      const std::int16_t* src = in + static_cast<std::uint64_t>(first) * channels;
      if (channels == 2) {
        // Two independent chains, each still summed tap after tap.
        float a0 = 0.0f, a1 = 0.0f;
        for (int j = 0; j < kTaps; ++j) {
          a0 += static_cast<float>(src[2 * j]) * c[j];
          a1 += static_cast<float>(src[2 * j + 1]) * c[j];
        }
        o[0] = clamp_truncate(a0);
        o[1] = clamp_truncate(a1);
      } else {
        for (std::size_t ch = 0; ch < channels; ++ch) {
          float acc = 0.0f;
          for (int j = 0; j < kTaps; ++j)
            acc += static_cast<float>(src[static_cast<std::size_t>(j) * channels + ch]) * c[j];
          o[ch] = clamp_truncate(acc);
        }
      }
    } else {
      for (std::size_t ch = 0; ch < channels; ++ch) {
        float acc = 0.0f;
        for (int j = 0; j < kTaps; ++j) {
          const std::int64_t f = first + j;
          if (f < 0 || static_cast<std::uint64_t>(f) >= in_frames) continue;
          acc += static_cast<float>(in[static_cast<std::uint64_t>(f) * channels + ch]) * c[j];
        }
        o[ch] = clamp_truncate(acc);
      }
    }
  }
  return out;
}

NormalizedAudio normalize_decoded_audio(std::span<const std::int16_t> samples, const SignalSpec& spec) {
  const std::size_t out_channels = spec.channels == 0 ? 1 : std::min<std::size_t>(spec.channels, 2);
  const auto folded = fold_channels_to_stereo(samples, spec.channels, spec.channel_set_known, spec.channel_mask);
  return NormalizedAudio{resample_windowed_sinc(folded, out_channels, spec.sample_rate, 48000), out_channels};
}

}  // namespace quarn::ingest
