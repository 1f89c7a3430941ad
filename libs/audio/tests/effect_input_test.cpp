/*
 * Checks how effects of the document become what the mixer runs. A constant parameter turns into a
 * bare value and a keyframed one into points on the sample grid, while one that is missing or
 * unusable falls back to the registry default. Building a chain then keeps the enabled effects of
 * audio kinds, in document order.
 */
#include <gtest/gtest.h>

#include "quarn/audio/audio_fx.hpp"
#include "quarn/core/document/effects.hpp"

namespace quarn::audio {
namespace {

using core::Animatable;
using core::EffectValue;
using core::Interpolation;
using core::Keyframe;
using core::Time;

using Key = Keyframe<EffectValue>;

// Sets no parameters, so reading one from the result gives its default.
core::Effect effect_of(std::string kind, std::string id = "fx") {
  core::Effect e;
  e.id = std::move(id);
  e.kind = std::move(kind);
  return e;
}

// The time is num/den seconds.
Key key(std::int64_t num, std::uint32_t den, EffectValue v, Interpolation i = Interpolation::Linear) {
  return Key{Time::create(num, den), std::move(v), i};
}

TEST(EffectParams, MissingParameterTakesTheRegistryDefault) {
  const auto e = effect_of("compressor");
  const auto c = ParamCurve::from_effect_param(e, "ratio", 48000);
  EXPECT_TRUE(c.points.empty());
  EXPECT_EQ(c.value, 3.0f);
  // A name the registry does not know gives 0 instead of an error.
  EXPECT_EQ(ParamCurve::from_effect_param(e, "no_such_param", 48000).value, 0.0f);
}

TEST(EffectParams, ConstantAndKeyframedCurves) {
  auto e = effect_of("limiter");
  e.params["ceiling_db"] = Animatable<EffectValue>::constant(EffectValue::make_float(-3.0f));
  auto c = ParamCurve::from_effect_param(e, "ceiling_db", 48000);
  EXPECT_TRUE(c.points.empty());
  EXPECT_EQ(c.value, -3.0f);

  // Keyframes from -1 s: anchored at 0 with the value there, then on the sample grid.
  e.params["ceiling_db"] = Animatable<EffectValue>::keyframed(
      {key(-1, 1, EffectValue::make_float(0.0f)), key(1, 1, EffectValue::make_float(-6.0f)),
       key(2, 1, EffectValue::make_float(-2.0f), Interpolation::Hold)});
  c = ParamCurve::from_effect_param(e, "ceiling_db", 48000);
  ASSERT_EQ(c.points.size(), 3u);
  // Time 0 lies halfway between -1 s and 1 s, so the value is halfway from 0 to -6.
  EXPECT_EQ(c.points[0], (AutomationPoint{0, -3.0f}));
  EXPECT_EQ(c.points[1], (AutomationPoint{48000, -6.0f}));
  EXPECT_EQ(c.points[2], (AutomationPoint{96000, -2.0f}));
  EXPECT_EQ(c.value, -1.0f);  // the default, unused while there are points
}

TEST(EffectParams, AnotherKindAmongTheKeyframesCollapsesToTheValueAtZero) {
  auto e = effect_of("gate");
  // The curve has no points at all here, not even for the two float keyframes: one bool among them
  // is enough to drop it.
  e.params["threshold_db"] = Animatable<EffectValue>::keyframed({key(0, 1, EffectValue::make_float(-30.0f)),
                                                                 key(1, 2, EffectValue::make_bool(true)),
                                                                 key(1, 1, EffectValue::make_float(-50.0f))});
  auto c = ParamCurve::from_effect_param(e, "threshold_db", 48000);
  EXPECT_TRUE(c.points.empty());
  EXPECT_EQ(c.value, -30.0f);
  // ...or to the default when the value at 0 is not a number either.
  e.params["threshold_db"] = Animatable<EffectValue>::keyframed(
      {key(0, 1, EffectValue::make_bool(false)), key(1, 1, EffectValue::make_float(-50.0f))});
  c = ParamCurve::from_effect_param(e, "threshold_db", 48000);
  EXPECT_TRUE(c.points.empty());
  // The default wins over the -50 of the later keyframe, since only the value at 0 is considered.
  EXPECT_EQ(c.value, -45.0f);
}

TEST(EffectParams, EaseInOutIsSampledEveryHundredthOfASecond) {
  auto e = effect_of("eq");
  e.params["low_db"] = Animatable<EffectValue>::keyframed(
      {key(0, 1, EffectValue::make_float(0.0f), Interpolation::EaseInOut), key(1, 10, EffectValue::make_float(6.0f))});
  const auto c = ParamCurve::from_effect_param(e, "low_db", 48000);
  // A tenth of a second in steps of 1/100 s gives 10 intervals and so 11 points, 480 samples
  // apart. The mixer joins points by straight lines, so the curved ease needs these samples in
  // between.
  ASSERT_EQ(c.points.size(), 11u);
  for (std::size_t i = 0; i < c.points.size(); ++i) EXPECT_EQ(c.points[i].first, i * 480) << i;
  EXPECT_EQ(c.points.back().second, 6.0f);
}

TEST(EffectParams, ChainsTakeEnabledAudioEffectsOfTheDocument) {
  auto off = effect_of("compressor", "c");
  off.enabled = false;
  // The compressor is disabled, and "blur" and "fade" are not audio kinds, which leaves the
  // equaliser and the limiter in their order.
  std::vector<core::Effect> effects = {off, effect_of("blur", "b"), effect_of("fade", "f"), effect_of("eq", "e"),
                                       effect_of("limiter", "master-limiter")};
  const auto fx = collect_audio_effect_params(effects, 48000);
  ASSERT_EQ(fx.size(), 2u);
  EXPECT_EQ(fx[0].id, "e");
  // std::get throws if the variant holds another kind, so this also checks the type.
  const auto& eq = std::get<Eq>(fx[0].kind);
  EXPECT_EQ(eq.highpass_hz.value, 80.0f);  // registry defaults for what the effect lacks
  EXPECT_EQ(std::get<Limiter>(fx[1].kind).ceiling_db.value, -1.0f);
  EXPECT_FALSE(AudioFx::from_effect(effect_of("blur"), 48000).has_value());
  // Unlike from_effect, which gives no value for a video effect, this returns an input marked as
  // not audio and without parameters.
  const auto input = audio_effect_input(effect_of("blur"), 48000);
  EXPECT_FALSE(input.is_audio);
  EXPECT_TRUE(input.params.empty());
}

}  // namespace
}  // namespace quarn::audio
