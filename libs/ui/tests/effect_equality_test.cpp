// Effect parameters compared as the effect rows compare them.
#include "quarn/ui/app/effect_equality.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace quarn::ui {
namespace {

// Checks that parameter maps compare by key, by constant or keyframed form and by float value: NaN
// differs even from itself, while -0 equals 0. Each check hands two maps to the comparison, since
// the rows rely on its verdict alone.
TEST(EffectEquality, EffectParamsNanNeverEqualNegativeZeroEqual) {
  using P = core::Animatable<core::EffectValue>;
  const auto f = [](float v) { return P::constant(core::EffectValue::make_float(v)); };
  core::EffectParams a{{"x", f(NAN)}};
  EXPECT_FALSE(effect_params_eq(a, a));  // the same map, sharing nothing but a NaN
  EXPECT_TRUE(effect_params_eq({{"x", f(-0.0f)}}, {{"x", f(0.0f)}}));
  EXPECT_FALSE(effect_params_eq({{"x", f(1.0f)}}, {{"x", f(1.0f)}, {"y", f(1.0f)}}));
  const P keyed = P::keyframed({{core::Time::ZERO, core::EffectValue::make_float(1.0f), core::Interpolation::Linear}});
  EXPECT_FALSE(effect_params_eq({{"x", f(1.0f)}}, {{"x", keyed}}));
  const P keyed_nan =
      P::keyframed({{core::Time::ZERO, core::EffectValue::make_float(NAN), core::Interpolation::Linear}});
  core::EffectParams k{{"x", keyed_nan}};
  // Copying carries the NaN along, so a comparison that took a copy for equal without looking at
  // its values would fail here.
  const core::EffectParams copy = k;
  EXPECT_FALSE(effect_params_eq(k, copy));
  EXPECT_TRUE(effect_params_eq({{"x", keyed}}, {{"x", keyed}}));
}

}  // namespace
}  // namespace quarn::ui
