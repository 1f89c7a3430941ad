/*
 * Checks the arithmetic that turns clip settings into sample-based values: the stretch key, the
 * playing speed, fade lengths, the gain and the gain curve. Each function is called with plain
 * values, so no sequence, buffer or device is needed. Bad numbers have a fixed outcome: a speed
 * that is NaN or not above zero plays at 1, and a gain that is NaN or negative becomes 0.
 */
#include "quarn/audio/mix_segment.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace quarn::audio {
namespace {

using core::Animatable;
using core::Interpolation;
using core::Keyframe;
using core::Time;

// The fields other than speed and length are set so that a key exists, which lets a test change
// one thing and know that it decided the result.
StretchKeyParts parts(float speed, std::uint64_t samples = 96000) {
  StretchKeyParts p;
  p.source_id = "m1";
  p.src_in_num = 1;
  p.src_in_den = 4;
  p.src_out_num = -3;  // numerators print signed
  p.src_out_den = 2;
  p.speed = speed;
  p.preserve_pitch = true;
  p.sample_count = samples;
  return p;
}

TEST(StretchKey, OnlyForPitchPreservingClipsThatChangeSpeed) {
  struct Case {
    float speed;
    std::uint64_t samples;
    bool has_key;
  };
  // The two neighbours of 1 are not equally far away, and the limit falls between them: the one
  // below still counts as unchanged speed, the one above already needs a key.
  const float below_one = std::nextafter(1.0f, 0.0f);  // 0.99999994, 5.96e-8 away
  const float above_one = std::nextafter(1.0f, 2.0f);  // 1.0000001, exactly 2^-23 away
  // The length limit is inclusive: 2047 samples give no key, 2048 do.
  for (const Case& c :
       {Case{1.0f, 96000, false}, Case{below_one, 96000, false}, Case{above_one, 96000, true}, Case{2.0f, 2047, false},
        Case{2.0f, 2048, true}, Case{200.0f, 96000, true}, Case{0.0f, 96000, false}, Case{-2.0f, 96000, false},
        Case{std::nanf(""), 96000, false}, Case{INFINITY, 96000, false}, Case{0.5f, 96000, true}}) {
    EXPECT_EQ(stretch_key(parts(c.speed, c.samples)).has_value(), c.has_key) << c.speed << " " << c.samples;
  }
  auto p = parts(2.0f);
  p.preserve_pitch = false;
  EXPECT_FALSE(stretch_key(p));
  p = parts(2.0f);
  p.is_media = false;
  EXPECT_FALSE(stretch_key(p));
}

TEST(StretchKey, TextNamesSourceSpanAndLength) {
  // The span is written as numerator_denominator pairs, 1/4 to -3/2 here, and the sample count
  // comes last.
  EXPECT_EQ(stretch_key(parts(2.0f, 48000)).value(), "m1#s#1_4#-3_2#48000");
}

// Speeds above zero are clamped to 0.01 to 100. Zero, NaN and negative values are not pulled up to
// 0.01 but play at 1.
TEST(MixSegment, EffectiveSpeed) {
  EXPECT_EQ(effective_speed(200.0f), 100.0f);
  EXPECT_EQ(effective_speed(0.001f), 0.01f);
  EXPECT_EQ(effective_speed(0.0f), 1.0f);
  EXPECT_EQ(effective_speed(std::nanf("")), 1.0f);
  EXPECT_EQ(effective_speed(-INFINITY), 1.0f);
  EXPECT_EQ(effective_speed(1.5f), 1.5f);
}

// Half the length is rounded down, so a length of 9 allows 4 frames and a length of 0 allows no
// fade. One second at 48000 is cut to 1000 / 2 = 500, while 1/200 s is 240 frames and fits.
TEST(MixSegment, FadesCapAtHalfTheLength) {
  EXPECT_EQ(capped_fade(Time::create(1, 1).to_samples_floor(48000), 1000), 500u);
  EXPECT_EQ(capped_fade(Time::create(1, 200).to_samples_floor(48000), 48000), 240u);
  EXPECT_EQ(capped_fade(5, 9), 4u);
  EXPECT_EQ(capped_fade(5, 0), 0u);
}

TEST(MixSegment, GainFromFactorAndClipGain) {
  EXPECT_EQ(segment_gain(2.0f, 0.5f), 1.0f);
  EXPECT_EQ(segment_gain(1.0f, -1.0f), 0.0f);
  EXPECT_EQ(segment_gain(1.0f, std::nanf("")), 0.0f);
  EXPECT_EQ(segment_gain(0.8f, std::nullopt), 0.8f);  // keyframed: the factor alone
  EXPECT_EQ(segment_gain(std::nanf(""), std::nullopt), 0.0f);
}

TEST(AutomationInSamples, AnchorsACurveThatStartsBeforeZero) {
  std::vector<std::pair<Time, float>> pts = {
      {Time::create(-1, 1), 0.0f}, {Time::create(0, 1), 0.3f}, {Time::create(1, 1), 1.0f}, {Time::create(-1, 2), 9.0f}};
  const auto out = automation_in_samples(pts, 0.5f, 48000);
  // The first point lies before 0, so the value passed in (0.5) becomes the point at 0. The points
  // at -1, 0 and the out-of-order -1/2 all go, and only 1 s, frame 48000, remains.
  EXPECT_EQ(out, (std::vector<AutomationPoint>{{0, 0.5f}, {48000, 1.0f}}));
  // A list starting at or after 0 stays as it is, out-of-order points included.
  pts = {{Time::create(1, 2), 1.0f}, {Time::create(-1, 4), 2.0f}};
  // The first point is at 1/2 s, so no anchor is made and the 7.0 goes unused. The later point at
  // -1/4 s is moved to 0, not dropped.
  EXPECT_EQ(automation_in_samples(pts, 7.0f, 48000), (std::vector<AutomationPoint>{{24000, 1.0f}, {0, 2.0f}}));
  // A sample rate of 0 puts every point at frame 0 and keeps their values and order.
  EXPECT_EQ(automation_in_samples(pts, 7.0f, 0), (std::vector<AutomationPoint>{{0, 1.0f}, {0, 2.0f}}));
  EXPECT_TRUE(automation_in_samples({}, 1.0f, 48000).empty());
}

TEST(GainPoints, ConstantGivesNoneAndKeyframesAreAnchored) {
  EXPECT_TRUE(gain_points_in_samples(Animatable<float>::constant(0.5f), 48000).empty());
  const auto linear = Animatable<float>::keyframed({Keyframe<float>{Time::create(-1, 1), 0.0f, Interpolation::Linear},
                                                    Keyframe<float>{Time::create(1, 1), 1.0f, Interpolation::Linear}});
  // The line from 0 at -1 s to 1 at 1 s passes 0.5 at time 0, and that becomes the anchor.
  EXPECT_EQ(gain_points_in_samples(linear, 48000), (std::vector<AutomationPoint>{{0, 0.5f}, {48000, 1.0f}}));
  const auto hold = Animatable<float>::keyframed({Keyframe<float>{Time::create(1, 4), 0.2f, Interpolation::Hold},
                                                  Keyframe<float>{Time::create(1, 2), 0.8f, Interpolation::Linear}});
  // A hold becomes two points on the same frame: 0.2 lasts up to 24000 and the second point there
  // jumps to 0.8.
  EXPECT_EQ(gain_points_in_samples(hold, 48000),
            (std::vector<AutomationPoint>{{12000, 0.2f}, {24000, 0.2f}, {24000, 0.8f}}));
}

}  // namespace
}  // namespace quarn::audio
