#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.hpp"
#include "quarn/audio/audio_fx.hpp"

namespace quarn::audio {
namespace {

using testing::constant;

using testing::kRate;

float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

// Runs a chain one frame per call, as the audio thread would with tiny blocks.
template <class Fx>
std::vector<float> run_mono(Fx& fx, const std::vector<float>& in) {
  AudioFxChain chain{{AudioFx{"fx", fx}}, kRate};
  std::vector<float> out = in;
  chain.process(out.data(), out.size(), 1, 0);
  fx = std::get<Fx>(chain.effects[0].kind);
  return out;
}

Compressor make_compressor(float threshold, float ratio, float makeup) {
  return Compressor{constant(threshold), constant(ratio), constant(0.01f), constant(50.0f), constant(makeup), 0.0f};
}

TEST(Compressor, RatioTable) {
  struct Case {
    float ratio;
    float makeup_db;
    float expected_gain_db;  // steady state on a constant 0.5 (-6.02 dBFS) signal, threshold -20
  };
  const float level_db = 20.0f * std::log10(0.5f);
  const float over = level_db + 20.0f;
  for (const Case& c : {Case{0.5f, 3.0f, 3.0f},  // below 1 behaves as 1: makeup only
                        Case{1.0f, 0.0f, 0.0f}, Case{1.0f, -6.0f, -6.0f}, Case{2.0f, 0.0f, -over / 2.0f},
                        Case{4.0f, 2.0f, -over * 0.75f + 2.0f}}) {
    auto fx = make_compressor(-20.0f, c.ratio, c.makeup_db);
    const auto out = run_mono(fx, std::vector<float>(4800, 0.5f));
    EXPECT_NEAR(20.0f * std::log10(out.back() / 0.5f), c.expected_gain_db, 0.01f) << "ratio " << c.ratio;
  }
}

TEST(Compressor, SoftKneeAroundTheThreshold) {
  // 0.5 is -6.02 dB; thresholds put it 1 dB above and 4 dB below the threshold.
  const float level_db = 20.0f * std::log10(0.5f);
  struct Case {
    float over;
    float expected_db;
  };
  for (const Case& c : {Case{1.0f, (4.0f * 4.0f) * -0.5f / 12.0f}, Case{-4.0f, 0.0f}, Case{-3.0f, 0.0f}}) {
    auto fx = make_compressor(level_db - c.over, 2.0f, 0.0f);
    const auto out = run_mono(fx, std::vector<float>(4800, 0.5f));
    EXPECT_NEAR(20.0f * std::log10(out.back() / 0.5f), c.expected_db, 0.01f) << "over " << c.over;
  }
}

Gate make_gate(float threshold, float hold_ms, float release_ms) {
  return Gate{constant(threshold), constant(hold_ms), constant(release_ms)};
}

TEST(Gate, StaysPutBetweenTheTwoLevels) {
  for (bool start_open : {false, true}) {
    auto fx = make_gate(-40.0f, 10.0f, 50.0f);
    fx.open = start_open;
    fx.gain = start_open ? 1.0f : 0.0001f;
    fx.hold = 7.0f;
    for (float level_db : {-45.9f, -43.0f, -40.1f}) {
      run_mono(fx, std::vector<float>(2000, db_to_gain(level_db)));
      EXPECT_EQ(fx.open, start_open) << level_db;
      EXPECT_EQ(fx.hold, 7.0f) << level_db;
    }
    EXPECT_NEAR(fx.gain, start_open ? 1.0f : 0.0001f, 1e-6f);
  }
}

TEST(Gate, OpensAtTheThresholdWithTheOneMillisecondCoefficient) {
  auto fx = make_gate(-40.0f, 10.0f, 50.0f);
  const float x = db_to_gain(-40.0f);
  const auto out = run_mono(fx, std::vector<float>(1, x));
  EXPECT_TRUE(fx.open);
  EXPECT_EQ(fx.hold, 480.0f);
  const float p1 = std::exp(-1.0f / (0.001f * 48000.0f));
  EXPECT_FLOAT_EQ(fx.gain, 0.0001f * p1 + (1.0f - p1));
  EXPECT_FLOAT_EQ(out[0], x * fx.gain);
  run_mono(fx, std::vector<float>(480, x));  // 10 ms: e^-10 of the way left
  EXPECT_NEAR(fx.gain, 1.0f, 1e-4f);
}

TEST(Gate, ClosesBelowTheLowerLevelOnceTheHoldRunsOut) {
  auto fx = make_gate(-40.0f, 10.0f, 50.0f);
  run_mono(fx, std::vector<float>(960, db_to_gain(-30.0f)));
  ASSERT_TRUE(fx.open);
  // Silence: the detector falls below -46 dB within a few ms, then 480 frames of hold.
  const float close_level = db_to_gain(-46.0f);
  std::size_t below_at = 0, closed_at = 0;
  for (std::size_t j = 1; j <= 4800 && closed_at == 0; ++j) {
    run_mono(fx, {0.0f});
    if (below_at == 0 && fx.envelope < close_level) below_at = j;
    if (!fx.open) closed_at = j;
  }
  ASSERT_GT(below_at, 0u);
  EXPECT_EQ(closed_at, below_at + 480);
  // Then the gain falls towards -80 dB with the release time.
  const float before = fx.gain;
  run_mono(fx, std::vector<float>(2400, 0.0f));  // one release time constant
  const float release = std::exp(-1.0f / (0.05f * 48000.0f));
  EXPECT_NEAR((fx.gain - 0.0001f) / (before - 0.0001f), std::pow(release, 2400.0f), 1e-3f);
  EXPECT_FALSE(fx.open);
}

std::vector<float> sine(std::size_t frames, std::size_t channels, double amplitude) {
  std::vector<float> s(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (std::size_t k = 0; k < channels; ++k) {
      s[i * channels + k] =
          static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 997.0 * double(i) / 48000.0));
    }
  }
  return s;
}

TEST(Limiter, HoldsTheCeilingAtOnceAndRecoversWithSixtyMilliseconds) {
  const float ceiling = db_to_gain(-1.0f);
  AudioFxChain chain{{AudioFx{"lim", Limiter{constant(-1.0f)}}}, kRate};
  auto block = sine(4800, 2, 1.0);
  chain.process(block.data(), block.size(), 2, 0);
  float out_peak = 0.0f;
  for (float v : block) out_peak = std::max(out_peak, std::fabs(v));
  // No look-ahead: between peaks the gain creeps up by release steps, so the output
  // may pass the ceiling by a hair before the next peak pulls it back.
  EXPECT_LE(out_peak, ceiling * 1.0001f);
  EXPECT_GT(out_peak, ceiling * 0.97f);
  auto& lim = std::get<Limiter>(chain.effects[0].kind);
  EXPECT_LT(lim.gain, 0.9f);

  // After the signal stops the gain returns towards 1 with a 60 ms time constant.
  std::vector<float> silence(2 * 8, 0.0f);
  chain.process(silence.data(), silence.size(), 2, 4800);  // lets the history empty
  const float start = lim.gain;
  ASSERT_LT(start, 1.0f);
  std::vector<float> tail(2 * 2880, 0.0f);
  chain.process(tail.data(), tail.size(), 2, 4808);
  EXPECT_NEAR((1.0f - lim.gain) / (1.0f - start), std::exp(-1.0f), 1e-3f);
  EXPECT_LE(lim.gain, 1.0f);
}

TEST(Limiter, CatchesAnInterSamplePeak) {
  // Samples at ±0.85 on a sine at a quarter of the rate, phase 45°: the true peak
  // lies between the samples, above a -1 dB ceiling although no sample does.
  std::vector<float> s(64);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = (i / 2) % 2 == 0 ? 0.85f : -0.85f;
  Limiter fx{constant(-1.0f)};
  run_mono(fx, s);
  EXPECT_LT(fx.gain, 1.0f);
}

struct EqCase {
  float highpass_hz, low_db, mid_db, high_db;
  bool identity;
};

// A printed value keeps the ctest names of the cases the same from build to build.
void PrintTo(const EqCase& c, std::ostream* os) {
  *os << "hp " << c.highpass_hz << " low " << c.low_db << " mid " << c.mid_db << " high " << c.high_db;
}

class EqTest : public ::testing::TestWithParam<EqCase> {};

TEST_P(EqTest, IdentityOnlyWhenEverySectionIsOff) {
  const auto& c = GetParam();
  Eq fx{constant(c.highpass_hz), constant(c.low_db), constant(c.mid_db), constant(c.high_db)};
  AudioFxChain chain{{AudioFx{"eq", fx}}, kRate};
  auto in = sine(2048, 2, 0.5);
  for (float& v : in) v += 0.1f;  // DC for the high-pass
  auto out = in;
  chain.process(out.data(), out.size(), 2, 0);
  if (c.identity) {
    EXPECT_EQ(out, in);
  } else {
    EXPECT_NE(out, in);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, EqTest,
    ::testing::Values(EqCase{0.0f, 0.0f, 0.0f, 0.0f, true}, EqCase{9.9f, 0.04f, -0.04f, 0.0f, true},
                      EqCase{std::nanf(""), 0.0f, 0.0f, std::nanf(""), true}, EqCase{10.0f, 0.0f, 0.0f, 0.0f, false},
                      EqCase{0.0f, 0.05f, 0.0f, 0.0f, false}, EqCase{0.0f, 0.0f, -3.0f, 0.0f, false},
                      EqCase{0.0f, 0.0f, 0.0f, 6.0f, false}));

TEST(Equaliser, HighPassRemovesDcAndShelfGainsHoldAtDc) {
  auto run_dc = [](float hp, float low) {
    AudioFxChain chain{{AudioFx{"eq", Eq{constant(hp), constant(low), constant(0.0f), constant(0.0f)}}}, kRate};
    std::vector<float> dc(48000, 0.25f);
    chain.process(dc.data(), dc.size(), 1, 0);
    return dc.back();
  };
  EXPECT_NEAR(run_dc(40.0f, 0.0f), 0.0f, 1e-4f);
  EXPECT_NEAR(run_dc(0.0f, 6.0f), 0.25f * db_to_gain(6.0f), 1e-3f);
}

TEST(FxChain, ResetRestoresInitialStateButKeepsCoefficients) {
  AudioFxChain chain{collect_audio_effect_params({testing::eq("e"), testing::compressor("c"), testing::gate("g"),
                                                  testing::limiter("l", -6.0f)}),
                     kRate};
  ASSERT_EQ(chain.effects.size(), 4u);
  auto block = sine(1024, 2, 0.9);
  chain.process(block.data(), block.size(), 2, 0);
  const auto& e = std::get<Eq>(chain.effects[0].kind);
  const Biquad designed = e.sections[0];
  chain.reset();
  for (const auto& s : e.sections) {
    EXPECT_EQ(s.s1, (std::array<float, kFxChannels>{}));
    EXPECT_EQ(s.s2, (std::array<float, kFxChannels>{}));
  }
  EXPECT_EQ(e.sections[0].b0, designed.b0);
  EXPECT_FALSE(e.sections[0].bypass);
  EXPECT_EQ(std::get<Compressor>(chain.effects[1].kind).envelope, 0.0f);
  const auto& g = std::get<Gate>(chain.effects[2].kind);
  EXPECT_EQ(g.gain, 0.0001f);
  EXPECT_FALSE(g.open);
  EXPECT_EQ(g.hold, 0.0f);
  EXPECT_EQ(g.envelope, 0.0f);
  const auto& l = std::get<Limiter>(chain.effects[3].kind);
  EXPECT_EQ(l.gain, 1.0f);
  EXPECT_EQ(l.history[0], (std::array<float, 3>{}));
}

TEST(FxChain, CopiesStateByIdOnlyBetweenEffectsOfTheSameKind) {
  AudioFxChain old{collect_audio_effect_params(
                       {testing::limiter("a", -6.0f), testing::compressor("b"), testing::limiter("b", -6.0f)}),
                   kRate};
  auto block = sine(1024, 2, 0.9);
  old.process(block.data(), block.size(), 2, 0);
  AudioFxChain fresh{collect_audio_effect_params(
                         {testing::limiter("b", -6.0f), testing::limiter("a", -3.0f), testing::limiter("z", -6.0f)}),
                     kRate};
  fresh.copy_state_from(old);
  // "a" is matched by id whatever its position and parameters.
  EXPECT_EQ(std::get<Limiter>(fresh.effects[1].kind).gain, std::get<Limiter>(old.effects[0].kind).gain);
  EXPECT_EQ(std::get<Limiter>(fresh.effects[1].kind).history, std::get<Limiter>(old.effects[0].kind).history);
  // "b" first names a compressor in the old chain: a limiter starts afresh.
  EXPECT_EQ(std::get<Limiter>(fresh.effects[0].kind).gain, 1.0f);
  EXPECT_EQ(std::get<Limiter>(fresh.effects[2].kind).gain, 1.0f);
}

TEST(FxChain, CollectsEnabledAudioEffectsOfKnownKinds) {
  auto disabled = testing::compressor("off");
  disabled.enabled = false;
  auto video = testing::effect("v", "blur", {{"radius", 3.0f}});
  video.is_audio = false;
  auto unknown_audio = testing::effect("u", "reverb", {});
  auto listed_as_video = testing::limiter("lv", -1.0f);
  listed_as_video.is_audio = false;
  const auto fx = collect_audio_effect_params(
      {disabled, video, unknown_audio, listed_as_video, testing::gate("g"), testing::effect("e", "eq", {})});
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_EQ(fx[0].id, "g");
  EXPECT_TRUE(std::holds_alternative<Gate>(fx[0].kind));
  // A parameter the effect does not carry reads 0.
  const auto& e = std::get<Eq>(fx[1].kind);
  EXPECT_EQ(e.highpass_hz.value_at(0), 0.0f);
  EXPECT_TRUE(e.sections[0].bypass);
}

TEST(ParamCurve, EvaluatesLikeTheSpecifiedCurve) {
  const ParamCurve c{{{100, 1.0f}, {200, 3.0f}, {200, 5.0f}, {300, 5.0f}}, 9.0f};
  EXPECT_EQ(c.value_at(0), 1.0f);
  EXPECT_EQ(c.value_at(100), 1.0f);
  EXPECT_EQ(c.value_at(150), 2.0f);
  EXPECT_EQ(c.value_at(200), 5.0f);
  EXPECT_EQ(c.value_at(250), 5.0f);
  EXPECT_EQ(c.value_at(1000), 5.0f);
  EXPECT_EQ((ParamCurve{{}, 9.0f}.value_at(5)), 9.0f);
}

TEST(FxChain, ParametersFollowTheirCurveBlockByBlock) {
  // A limiter whose ceiling is automated from 0 dB to -12 dB over 1000 samples.
  Limiter lim{ParamCurve{{{0, 0.0f}, {1000, -12.0f}}, 0.0f}};
  AudioFxChain chain{{AudioFx{"l", lim}}, kRate};
  std::vector<float> block(10, 0.9f);
  chain.process(block.data(), block.size(), 1, 0);
  EXPECT_FLOAT_EQ(block.back(), 0.9f);  // 0 dB at position 0
  std::vector<float> later(10, 0.9f);
  chain.process(later.data(), later.size(), 1, 1000);
  EXPECT_NEAR(later.back(), db_to_gain(-12.0f), 1e-3f);
}

}  // namespace
}  // namespace quarn::audio
