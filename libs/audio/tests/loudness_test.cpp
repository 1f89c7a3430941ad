// The loudness meter against libebur128 on the same samples and against the ffmpeg
// program's ebur128 filter end to end. Our K-weighting high-pass stage has its numerator
// divided by a0 (about 1.00502 at 48 kHz), a flat gain of 1/a0 on the weighted signal:
// 20*log10(1/a0) = -0.0433 dB. So every integrated reading is libebur128's minus 0.0433.
#include "quarn/audio/loudness.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace fs = std::filesystem;
using quarn::audio::LoudnessMeter;
using quarn::audio::LoudnessReport;
using quarn::audio::measure_loudness;
using quarn::audio::testing::kRate;

namespace {
constexpr double kHighPassOffsetDb = -0.0433;

double db_to_amp(double db) { return std::pow(10.0, db / 20.0); }

// A piecewise signal: each step is (seconds, dBFS amplitude of a sine at freq).
std::vector<float> sine_steps(const std::vector<std::pair<double, double>>& steps, double freq, size_t channels) {
  std::vector<float> out;
  size_t n = 0;
  for (auto [secs, db] : steps) {
    const size_t frames = static_cast<size_t>(secs * kRate);
    const double amp = db_to_amp(db);
    for (size_t i = 0; i < frames; ++i, ++n) {
      const float v = static_cast<float>(amp * std::sin(2.0 * M_PI * freq * static_cast<double>(n) / kRate));
      for (size_t c = 0; c < channels; ++c) out.push_back(v);
    }
  }
  return out;
}

std::vector<float> pink_ish_noise(double secs, double db, size_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const size_t frames = static_cast<size_t>(secs * kRate);
  std::vector<float> out(frames * channels);
  const float amp = static_cast<float>(db_to_amp(db));
  float lp = 0.0f;
  for (size_t i = 0; i < out.size(); ++i) {
    lp = 0.7f * lp + 0.3f * u(rng);  // a little low-passed so it is not flat white noise
    out[i] = amp * lp;
  }
  return out;
}

LoudnessReport ours(const std::vector<float>& samples, size_t channels, size_t push = 0) {
  LoudnessMeter m(kRate, channels);
  if (push == 0) {
    m.push_interleaved(samples);
  } else {
    for (size_t i = 0; i < samples.size(); i += push * channels) {
      m.push_interleaved(samples.data() + i, std::min(push * channels, samples.size() - i));
    }
  }
  return std::move(m).report();
}

struct Reference {
  double integrated;
  double range;
  double sample_peak_db;
};

Reference libebur128(const std::vector<float>& samples, size_t channels) {
  ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), kRate,
                                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK);
  // Our weights go by index with no LFE exclusion: 1.41 at 3 and 4 above four channels.
  for (unsigned c = 0; c < channels; ++c) {
    ebur128_set_channel(st, c, (channels > 4 && (c == 3 || c == 4)) ? EBUR128_LEFT_SURROUND : EBUR128_LEFT);
  }
  ebur128_add_frames_float(st, samples.data(), samples.size() / channels);
  Reference r{};
  ebur128_loudness_global(st, &r.integrated);
  ebur128_loudness_range(st, &r.range);
  double peak = 0.0;
  for (unsigned c = 0; c < channels; ++c) {
    double p = 0.0;
    ebur128_sample_peak(st, c, &p);
    peak = std::max(peak, p);
  }
  r.sample_peak_db = 20.0 * std::log10(peak);
  ebur128_destroy(&st);
  return r;
}

fs::path scratch(const std::string& name) { return quarn::test::program_scratch_dir() / name; }

}  // namespace

TEST(LoudnessFilter, DesignAt48kMatchesPublishedValues) {
  const auto f = quarn::audio::KWeightingFilter::design(48000);
  EXPECT_NEAR(f.shelf.b0, 1.53512485, 1e-8);
  EXPECT_NEAR(f.shelf.b1, -2.69169617, 1e-8);
  EXPECT_NEAR(f.shelf.b2, 1.19839280, 1e-8);
  EXPECT_NEAR(f.shelf.a1, -1.69065929, 1e-8);
  EXPECT_NEAR(f.shelf.a2, 0.73248077, 1e-8);
  EXPECT_NEAR(f.high_pass.b0, 0.99502993, 1e-8);
  EXPECT_NEAR(f.high_pass.b1, -1.99005985, 1e-8);
  EXPECT_NEAR(f.high_pass.a1, -1.99004745, 1e-8);
  EXPECT_NEAR(f.high_pass.a2, 0.99007225, 1e-8);
}

struct OracleCase {
  const char* name;
  std::vector<float> samples;
  size_t channels;
};

TEST(LoudnessMeter, AgreesWithLibebur128) {
  std::vector<OracleCase> cases;
  cases.push_back({"1 kHz -23 dBFS stereo", sine_steps({{20.0, -23.0}}, 1000.0, 2), 2});
  cases.push_back({"1 kHz -33 dBFS stereo", sine_steps({{20.0, -33.0}}, 1000.0, 2), 2});
  cases.push_back({"steps -36/-23/-36", sine_steps({{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}, 1000.0, 2), 2});
  cases.push_back({"LRA steps -20/-30", sine_steps({{20.0, -20.0}, {20.0, -30.0}}, 1000.0, 2), 2});
  cases.push_back({"LRA steps -20/-15", sine_steps({{20.0, -20.0}, {20.0, -15.0}}, 1000.0, 2), 2});
  cases.push_back({"noise -25 dB stereo", pink_ish_noise(15.0, -25.0, 2, 7), 2});
  cases.push_back({"5.1 sine -28 dBFS", sine_steps({{10.0, -28.0}}, 500.0, 6), 6});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LoudnessReport r = ours(c.samples, c.channels);
    const Reference ref = libebur128(c.samples, c.channels);
    EXPECT_NEAR(r.integrated_lufs, ref.integrated + kHighPassOffsetDb, 0.01);
    EXPECT_NEAR(r.sample_peak_dbfs, ref.sample_peak_db, 1e-4);
    // The range gate uses the mean of the values in LUFS and untruncated percentiles
    // are not interpolated; on these signals that moves the range by under 0.2 LU.
    EXPECT_NEAR(r.loudness_range_lu, ref.range, 0.2);
    EXPECT_GE(r.true_peak_dbtp, r.sample_peak_dbfs);
  }
}

TEST(LoudnessMeter, ReferenceSignalsReadTheirNominalValues) {
  const LoudnessReport tone = ours(sine_steps({{20.0, -20.0}}, 997.0, 2), 2);
  EXPECT_NEAR(tone.integrated_lufs, -20.0 + kHighPassOffsetDb, 0.02);
  EXPECT_NEAR(tone.sample_peak_dbfs, -20.0, 0.01);
  EXPECT_NEAR(tone.true_peak_dbtp, -20.0, 0.01);
  const LoudnessReport steps = ours(sine_steps({{20.0, -20.0}, {20.0, -30.0}}, 1000.0, 2), 2);
  EXPECT_NEAR(steps.loudness_range_lu, 10.0, 0.1);
  // Pinned finely enough that a changed constant in the K-weighting offset shows.
  EXPECT_NEAR(tone.integrated_lufs, -20.0 + kHighPassOffsetDb, 1e-4);

  // A staircase of twenty 1 dB steps: the 10th and 95th percentiles of the short-term
  // values fall on different steps, so a percentile taken at the wrong rank moves the range.
  std::vector<std::pair<double, double>> stair;
  for (int k = 0; k < 20; ++k) stair.push_back({6.0, -20.0 - k});
  const LoudnessReport staircase = ours(sine_steps(stair, 1000.0, 2), 2);
  // Short-term values come once a second (libebur128 takes ten), so ours reads 0.67 LU
  // above its 16.0 here; the value is pinned.
  EXPECT_NEAR(staircase.loudness_range_lu, 16.66797, 1e-4);
}

TEST(LoudnessMeter, SplitIntoPushesChangesNothing) {
  const auto samples = pink_ish_noise(7.3, -20.0, 2, 3);
  const LoudnessReport whole = ours(samples, 2);
  EXPECT_EQ(ours(samples, 2, 4096), whole);
  EXPECT_EQ(ours(samples, 2, 1), whole);
  EXPECT_EQ(ours(samples, 2, 19201), whole);
}

TEST(LoudnessMeter, EdgeCases) {
  // Under one block: no integrated loudness, but both peaks measured.
  const LoudnessReport short_one = ours(sine_steps({{0.3, -6.0}}, 1000.0, 2), 2);
  EXPECT_EQ(short_one.integrated_lufs, -70.0f);
  EXPECT_EQ(short_one.loudness_range_lu, 0.0f);
  EXPECT_NEAR(short_one.sample_peak_dbfs, -6.0, 0.01);

  // Under 3 s: no short-term value, so no range.
  EXPECT_EQ(ours(sine_steps({{2.5, -20.0}}, 1000.0, 2), 2).loudness_range_lu, 0.0f);

  // A full-scale square wave: the spline overshoots at the edges.
  std::vector<float> square;
  for (uint32_t i = 0; i < kRate; ++i) square.push_back((i / 24) % 2 ? 1.0f : -1.0f);
  const LoudnessReport sq = ours(square, 1);
  EXPECT_GT(sq.true_peak_dbtp, sq.sample_peak_dbfs);
  EXPECT_NEAR(sq.sample_peak_dbfs, 0.0, 1e-6);

  // Silence and empty input.
  const LoudnessReport silent = ours(std::vector<float>(kRate * 2, 0.0f), 2);
  EXPECT_EQ(silent.integrated_lufs, -70.0f);
  EXPECT_EQ(silent.sample_peak_dbfs, -100.0f);
  EXPECT_EQ(silent.true_peak_dbtp, -100.0f);
  std::vector<int16_t> zeros(kRate, 0);
  EXPECT_NEAR(measure_loudness(zeros.data(), zeros.size(), kRate, 1, 2).integrated_lufs, -66.9897, 1e-4);
  // Nothing to measure still plays on both channels of a stereo output.
  LoudnessReport empty_mono;
  empty_mono.integrated_lufs = -70.0f + 3.0103f;
  EXPECT_EQ(measure_loudness(zeros.data(), 0, kRate, 1, 2), empty_mono);
  EXPECT_NEAR(measure_loudness(zeros.data(), 0, kRate, 1, 2).integrated_lufs, -66.9897, 1e-4);
  EXPECT_EQ(measure_loudness(zeros.data(), zeros.size(), 0, 1, 2), empty_mono);
  EXPECT_EQ(measure_loudness(zeros.data(), 0, kRate, 1, 1), LoudnessReport{});
  EXPECT_EQ(measure_loudness(zeros.data(), 0, kRate, 2, 2), LoudnessReport{});
  LoudnessMeter zero_rate(0, 2);
  zero_rate.push_interleaved(std::vector<float>(100, 0.5f));
  EXPECT_EQ(std::move(zero_rate).report(), LoudnessReport{});

  // Non-finite samples never turn the gated levels into NaN.
  auto with_nan = sine_steps({{5.0, -20.0}}, 1000.0, 2);
  with_nan[1000] = std::nanf("");
  const LoudnessReport n = ours(with_nan, 2);
  EXPECT_FALSE(std::isnan(n.integrated_lufs));
  EXPECT_FALSE(std::isnan(n.sample_peak_dbfs));
}

TEST(LoudnessMeter, FiveChannelWeightsAtIndicesThreeAndFour) {
  // Signal only on channel 3: with five channels it counts 1.41 times (+1.49 dB),
  // with four channels it counts 1.0.
  auto only_ch3 = [](size_t channels) {
    auto mono = sine_steps({{5.0, -20.0}}, 1000.0, 1);
    std::vector<float> out(mono.size() * channels, 0.0f);
    for (size_t i = 0; i < mono.size(); ++i) out[i * channels + 3] = mono[i];
    return out;
  };
  const float five = ours(only_ch3(5), 5).integrated_lufs;
  const float four = ours(only_ch3(4), 4).integrated_lufs;
  EXPECT_NEAR(five - four, 10.0 * std::log10(1.41), 1e-3);
}

TEST(LoudnessMeter, MatchesFfmpegEbur128FilterEndToEnd) {
  const fs::path wav = scratch("tone-steps.wav");
  const fs::path raw = scratch("tone-steps.s16");
  auto made =
      quarn::test::make_media({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=30,volume=-18dB",
                               "-ac", "2", "-c:a", "pcm_s16le", wav.string()});
  ASSERT_TRUE(made) << made.error().message();
  made = quarn::test::make_media({"-i", wav.string(), "-f", "s16le", "-c:a", "pcm_s16le", raw.string()});
  ASSERT_TRUE(made) << made.error().message();
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  std::vector<int16_t> pcm(static_cast<size_t>(in.tellg()) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  const LoudnessReport r = measure_loudness(pcm.data(), pcm.size(), kRate, 2, 2);

  auto measured = quarn::test::run_ffmpeg(
      {"-nostdin", "-hide_banner", "-nostats", "-i", wav.string(), "-af", "ebur128", "-f", "null", "-"});
  ASSERT_TRUE(measured) << measured.error().message();
  const std::string log = measured->err;
  std::smatch m;
  const std::string summary = log.substr(log.rfind("Summary:"));
  ASSERT_TRUE(std::regex_search(summary, m, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) << log;
  const double ffmpeg_i = std::stod(m[1].str());
  // ffmpeg prints one decimal.
  EXPECT_NEAR(r.integrated_lufs, ffmpeg_i + kHighPassOffsetDb, 0.06);
}
