#include "quarn/ingest/resample.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

using namespace quarn::ingest;

namespace {

std::vector<std::int16_t> sine(std::size_t frames, std::size_t channels, double freq, double rate, double amp) {
  std::vector<std::int16_t> s(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < channels; ++c)
      s[i * channels + c] = static_cast<std::int16_t>(
          std::lround(amp * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate + c)));
  return s;
}

}  // namespace

TEST(Resample, FrameCountsAndPassThrough) {
  const auto in = sine(44100, 1, 440, 44100, 8000);
  EXPECT_EQ(resample_windowed_sinc(in, 1, 44100, 48000).size(), 48000u);
  const auto odd = sine(1001, 2, 440, 44100, 8000);
  EXPECT_EQ(resample_windowed_sinc(odd, 2, 44100, 48000).size(), 2u * (48000u * 1001u / 44100u));
  const auto speech = sine(48001, 1, 300, 48000, 8000);
  EXPECT_EQ(resample_windowed_sinc(speech, 1, 48000, 16000).size(), 48001u / 3u);
  EXPECT_EQ(resample_windowed_sinc(speech, 1, 48000, 48000), speech);
  EXPECT_EQ(resample_windowed_sinc(speech, 1, 0, 48000), speech);
  EXPECT_EQ(resample_windowed_sinc(speech, 0, 44100, 48000), speech);
  EXPECT_TRUE(resample_windowed_sinc({}, 2, 44100, 48000).empty());
  // A trailing partial frame is not an input frame.
  std::vector<std::int16_t> partial(2 * 441 + 1, 100);
  EXPECT_EQ(resample_windowed_sinc(partial, 2, 44100, 48000).size(), 2u * 480u);
}

TEST(Resample, ReproducesATone) {
  // Away from the edges, a band-limited tone comes out as the same tone at the new rate.
  struct Case {
    std::uint32_t from, to;
    double freq;
  };
  for (const Case c :
       {Case{44100, 48000, 1000}, Case{22050, 48000, 440}, Case{48000, 16000, 300}, Case{96000, 48000, 5000}}) {
    const std::size_t n = c.from / 2;
    const auto in = sine(n, 2, c.freq, c.from, 10000);
    const auto out = resample_windowed_sinc(in, 2, c.from, c.to);
    const auto expect = sine(out.size() / 2, 2, c.freq, c.to, 10000);
    double worst = 0;
    for (std::size_t i = 200; i + 200 < out.size() / 2; ++i)
      for (int ch = 0; ch < 2; ++ch) worst = std::max(worst, std::abs(double(out[2 * i + ch]) - expect[2 * i + ch]));
    // Window ripple and truncation toward zero, well under 0.5 % of the amplitude.
    EXPECT_LT(worst, 40.0) << c.from << " -> " << c.to;
  }
}

TEST(Resample, DownsamplingRemovesWhatTheTargetCannotHold) {
  // 7 kHz is above the 16 kHz target's band (cut-off about 6.6 kHz at 48 kHz input).
  const auto in = sine(48000, 1, 9000, 48000, 10000);
  const auto out = resample_windowed_sinc(in, 1, 48000, 16000);
  double peak = 0;
  for (std::size_t i = 100; i + 100 < out.size(); ++i) peak = std::max(peak, std::abs(double(out[i])));
  EXPECT_LT(peak, 300.0);
}

TEST(Resample, SumsBeyondFullScaleClampNotWrap) {
  // Full-scale DC: the filter's gain at some phases is a hair above 1, so sums pass
  // full scale; they must stop there, never wrap to the other sign.
  for (const std::int16_t level : {std::int16_t{32767}, std::int16_t{-32768}}) {
    const std::vector<std::int16_t> dc(4410, level);
    const auto out = resample_windowed_sinc(dc, 1, 44100, 48000);
    int extreme_hits = 0;
    for (std::size_t i = 64; i + 64 < out.size(); ++i) {
      EXPECT_GE(level > 0 ? out[i] : -out[i], 32700) << i;
      extreme_hits += out[i] == level;
    }
    EXPECT_GT(extreme_hits, 0);
  }
}

TEST(FoldChannels, Table) {
  constexpr std::uint64_t FL = 1, FR = 2, FC = 4, LFE = 8, BL = 16, BR = 32;
  const auto with_centre = [](float side, float c) {
    float v = (side + c * 0.70710677f) * 0.5857864f;
    v = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(v);
  };
  // 5.1: FL FR FC LFE BL BR.
  const std::vector<std::int16_t> six = {1000, -2000, 3000, 32000, 5000, 6000, 32767, 32767, 32767, 0, 0, 0};
  const auto folded = fold_channels_to_stereo(six, 6, true, FL | FR | FC | LFE | BL | BR);
  EXPECT_EQ(folded, (std::vector<std::int16_t>{with_centre(1000, 3000), with_centre(-2000, 3000),
                                               with_centre(32767, 32767), with_centre(32767, 32767)}));
  EXPECT_EQ(folded[2], 32766);  // (1 + 1/√2) × 0.5857864 stays just below full scale

  // No centre: the first two channels at full scale.
  const std::vector<std::int16_t> three = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(fold_channels_to_stereo(three, 3, true, FL | FR | LFE), (std::vector<std::int16_t>{1, 2, 4, 5}));
  EXPECT_EQ(fold_channels_to_stereo(three, 3, false, 0), (std::vector<std::int16_t>{1, 2, 4, 5}));
  // Front right without front left: right is position 0; the centre follows it at 1.
  EXPECT_EQ(fold_channels_to_stereo(three, 3, true, FR | FC | LFE),
            (std::vector<std::int16_t>{with_centre(1, 2), with_centre(1, 2), with_centre(4, 5), with_centre(4, 5)}));
  // Mono and stereo are untouched; a trailing partial frame of a multichannel input is dropped.
  EXPECT_EQ(fold_channels_to_stereo(three, 2, true, FL | FR), three);
  EXPECT_EQ(fold_channels_to_stereo(std::vector<std::int16_t>{1, 2, 3, 4}, 3, false, 0),
            (std::vector<std::int16_t>{1, 2}));
  EXPECT_TRUE(fold_channels_to_stereo(std::vector<std::int16_t>{1, 2}, 3, false, 0).empty());
}

TEST(NormalizeDecodedAudio, FoldsThenResamples) {
  const auto six = sine(441, 6, 440, 44100, 1000);
  const auto out = normalize_decoded_audio(six, SignalSpec{false, 0, 6, 441, 44100});
  EXPECT_EQ(out.channels, 2u);
  EXPECT_EQ(out.samples.size(), 2u * 480u);
  const auto none = normalize_decoded_audio({}, SignalSpec{false, 0, 0, 0, 44100});
  EXPECT_EQ(none.channels, 1u);
  EXPECT_TRUE(none.samples.empty());
}

namespace {

// The conversion written out step by step, without any fast path.
std::vector<std::int16_t> literal_resample(const std::vector<std::int16_t>& in, std::size_t ch, std::uint32_t from,
                                           std::uint32_t to) {
  std::uint32_t a = from, b = to;
  while (b) std::swap(a %= b, b);
  const std::uint64_t L = to / a, M = from / a, P = std::min<std::uint64_t>(L, 4096);
  const double h = to >= from ? 1.0 : std::max(double(to) / double(from) - 0.0859375, 0.05);
  std::vector<float> coef(P * 64);
  for (std::uint64_t p = 0; p < P; ++p)
    for (int j = 0; j < 64; ++j) {
      const double x = double(p) / double(P) - double(j - 31);
      const double t = (x + 32) / 64;
      const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * t) + 0.08 * std::cos(4 * std::numbers::pi * t);
      const double sinc =
          std::abs(x * h) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * x * h) / (std::numbers::pi * x * h);
      coef[p * 64 + j] = float(sinc * h * w);
    }
  const std::uint64_t n = in.size() / ch, out_n = std::uint64_t(to) * n / from;
  std::vector<std::int16_t> out(out_n * ch);
  for (std::uint64_t i = 0; i < out_n; ++i) {
    const std::uint64_t pos = M * i, base = pos / L, r = pos % L, phase = L <= 4096 ? r : r * 4096 / L;
    for (std::size_t c = 0; c < ch; ++c) {
      float acc = 0;
      for (int j = 0; j < 64; ++j) {
        const std::int64_t f = std::int64_t(base) - 31 + j;
        if (f < 0 || std::uint64_t(f) >= n) continue;
        acc += float(in[std::uint64_t(f) * ch + c]) * coef[phase * 64 + j];
      }
      out[i * ch + c] = std::int16_t(std::clamp(acc, -32768.0f, 32767.0f));
    }
  }
  return out;
}

}  // namespace

TEST(Resample, FastPathsEqualTheLiteralAlgorithm) {
  struct Case {
    std::size_t channels;
    std::uint32_t from, to;
  };
  for (const Case c : {Case{2, 44100, 48000}, Case{1, 44100, 48000}, Case{1, 48000, 16000}, Case{3, 22050, 48000},
                       Case{2, 96000, 48000}, Case{2, 8000, 48000}, Case{1, 192000, 44100}}) {
    std::vector<std::int16_t> in = sine(3001, c.channels, 1234, c.from, 30000);
    for (std::size_t i = 0; i < in.size(); i += 7) in[i] = static_cast<std::int16_t>(in[i] ^ 0x5555);  // not smooth
    EXPECT_EQ(resample_windowed_sinc(in, c.channels, c.from, c.to), literal_resample(in, c.channels, c.from, c.to))
        << c.channels << " " << c.from << " -> " << c.to;
  }
}

TEST(Resample, AnySplitOfTheInputGivesTheWholeCallsSamples) {
  struct Case {
    std::size_t channels;
    std::uint32_t from, to;
  };
  // 44,056 Hz has more phases than the table holds, 192,000 to 8,000 too wide a group:
  // both take the one-frame-at-a-time road.
  for (const Case c : {Case{2, 44100, 48000}, Case{1, 44056, 48000}, Case{3, 22050, 48000}, Case{2, 48000, 48000},
                       Case{1, 192000, 8000}, Case{2, 48000, 16000}}) {
    std::vector<std::int16_t> in = sine(20011, c.channels, 1234, c.from, 30000);
    for (std::size_t i = 0; i < in.size(); i += 5) in[i] = static_cast<std::int16_t>(in[i] ^ 0x3333);
    const auto whole = literal_resample(in, c.channels, c.from, c.to);
    EXPECT_EQ(resample_windowed_sinc(in, c.channels, c.from, c.to), whole) << c.from << " -> " << c.to;
    StreamResampler stream(c.channels, c.from, c.to);
    std::vector<std::int16_t> pieces;
    const std::size_t sizes[] = {1, 2, 7, 64, 4999, 5, 0, 3};
    const std::size_t frames = in.size() / c.channels;
    for (std::size_t f = 0, k = 0; f < frames; ++k) {
      const std::size_t n = std::min(sizes[k % std::size(sizes)], frames - f);
      stream.push(std::span(in).subspan(f * c.channels, n * c.channels), pieces);
      f += n;
    }
    stream.finish(pieces);
    EXPECT_EQ(pieces, whole) << c.channels << " channels, " << c.from << " -> " << c.to << " in pieces";
  }
  // Nothing pushed: nothing out.
  StreamResampler empty(2, 44100, 48000);
  std::vector<std::int16_t> none;
  empty.finish(none);
  EXPECT_TRUE(none.empty());
}

// Eight lanes, four or one at a time: the same samples, whole or in pieces. 480,000 Hz
// to 48,000 Hz is too wide a group for eight lanes, so even the widest choice takes
// four; three channels are stored one by one, one and two as whole vectors.
TEST(Resample, EveryLaneWidthGivesTheLiteralSamples) {
  struct Case {
    std::size_t channels;
    std::uint32_t from, to;
  };
  const ResampleLanes widths[] = {ResampleLanes::Widest, ResampleLanes::Four, ResampleLanes::One};
  for (const Case c : {Case{2, 44100, 48000}, Case{1, 44100, 48000}, Case{3, 44100, 48000}, Case{2, 48000, 16000},
                       Case{1, 22050, 48000}, Case{2, 480000, 48000}}) {
    // An odd length leaves a short last group.
    std::vector<std::int16_t> in = sine(12347, c.channels, 997, c.from, 32000);
    for (std::size_t i = 0; i < in.size(); i += 3) in[i] = static_cast<std::int16_t>(in[i] ^ 0x6a6a);
    const auto whole = literal_resample(in, c.channels, c.from, c.to);
    for (const ResampleLanes lanes : widths) {
      SCOPED_TRACE(::testing::Message() << c.channels << " channels, " << c.from << " -> " << c.to << ", lanes "
                                        << static_cast<int>(lanes));
      StreamResampler at_once(c.channels, c.from, c.to, lanes);
      std::vector<std::int16_t> out;
      at_once.push(in, out);
      at_once.finish(out);
      EXPECT_EQ(out, whole);
      StreamResampler stream(c.channels, c.from, c.to, lanes);
      std::vector<std::int16_t> pieces;
      const std::size_t sizes[] = {3, 1000, 9, 1, 77};
      const std::size_t frames = in.size() / c.channels;
      for (std::size_t f = 0, k = 0; f < frames; ++k) {
        const std::size_t n = std::min(sizes[k % std::size(sizes)], frames - f);
        stream.push(std::span(in).subspan(f * c.channels, n * c.channels), pieces);
        f += n;
      }
      stream.finish(pieces);
      EXPECT_EQ(pieces, whole);
    }
  }
}
