/*
 * Checks the effect registry, the ids given to new effects, how parameters are read over time, how
 * a chain of motion effects combines into one state, and the JSON form of an effect. Most effects
 * come from the registry with default parameters, some of which a test then overrides. Motion
 * tests evaluate a whole chain at one time within a clip of given length and compare opacity,
 * scale, crop or shadow. The JSON tests write effects and read them back, then pin down the
 * messages for malformed input.
 */
#include "quarn/core/document/effects.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records_test_support.hpp"

namespace quarn::core {
namespace {

using testing::message_of;
using testing::pretty;
using testing::tree;

Time seconds(double s) { return time_from_secs(s); }

// The kind must be in the registry, because the result is dereferenced unchecked. Override names
// are not compared with the registry: an unknown name is simply added. Two effects of one kind
// made here share an id.
Effect make(std::string_view kind, std::vector<std::pair<std::string, float>> params = {}) {
  Effect e = *new_effect_instance(kind, std::string(kind) + "-1");
  for (const auto& [name, value] : params) {
    e.params.insert_or_assign(name, Animatable<EffectValue>::constant(EffectValue::make_float(value)));
  }
  return e;
}

MotionState at(const std::vector<Effect>& chain, double t, double duration) {
  return evaluate_motion_effects(chain, seconds(t), seconds(duration));
}

TEST(EffectRegistry, RowsLookupsAndDefaults) {
  const auto all = EffectSpec::all();
  ASSERT_EQ(all.size(), 12u);
  const std::vector<std::string_view> kinds = {"fade",    "ken_burns", "pop_in", "drop_shadow", "color", "blur",
                                               "sharpen", "vignette",  "eq",     "compressor",  "gate",  "limiter"};
  std::size_t params = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].kind, kinds[i]);
    // The rows are grouped by category: four of category 0, then four of 1, then four of 2. A new
    // row in the middle shifts these bounds.
    EXPECT_EQ(EffectSpec::category_of(kinds[i]), i < 4 ? 0 : i < 8 ? 1 : 2) << kinds[i];
    params += all[i].params.size();
  }
  // The total catches a parameter added or lost in any row, even where no default is checked
  // below.
  EXPECT_EQ(params, 35u);
  // Kinds are matched by exact case. An unknown one gives category 255 and a null lookup.
  EXPECT_EQ(EffectSpec::category_of("Fade"), 255);
  EXPECT_EQ(EffectSpec::lookup("Fade"), nullptr);
  EXPECT_EQ(EffectSpec::lookup("vignette")->description, "Darkens the frame's edges to pull the eye to its middle.");
  EXPECT_EQ(EffectSpec::param_default("compressor", "release_ms"), 120.0f);
  EXPECT_EQ(EffectSpec::param_default("eq", "low_db"), 0.0f);
  EXPECT_EQ(EffectSpec::param_default("ken_burns", "zoom_end"), 1.25f);
  // An unknown name or kind reads as 0, the same as a true default of 0 such as low_db above, so a
  // 0 does not prove that the parameter exists.
  EXPECT_EQ(EffectSpec::param_default("limiter", "nonexistent"), 0.0f);
  EXPECT_EQ(EffectSpec::param_default("nope", "radius"), 0.0f);
  EXPECT_EQ(EffectSpec::lookup("eq")->params[2].label, "presence 2.5 kHz (dB)");
}

TEST(EffectRegistry, NewInstance) {
  // The caller picks the id. The new effect is enabled, has no time range, and holds its registry
  // defaults as constants.
  const auto limiter = new_effect_instance("limiter", "master-limiter");
  ASSERT_TRUE(limiter);
  EXPECT_EQ(limiter->id, "master-limiter");
  EXPECT_TRUE(limiter->enabled);
  EXPECT_FALSE(limiter->time_range);
  ASSERT_EQ(limiter->params.size(), 1u);
  EXPECT_EQ(limiter->params.at("ceiling_db"), Animatable<EffectValue>::constant(EffectValue::make_float(-1.0f)));
  EXPECT_EQ(new_effect_instance("color", "c")->params.size(), 5u);
  EXPECT_FALSE(new_effect_instance("Limiter", "x"));
}

// Ids follow "{kind}-{length after the addition}" but never repeat within a chain,
// whatever was removed or reordered before.
TEST(EffectIds, NumberRaisedUntilUnused) {
  std::vector<Effect> chain;
  ASSERT_TRUE(append_new_effect(chain, "eq"));
  ASSERT_TRUE(append_new_effect(chain, "compressor"));
  ASSERT_TRUE(append_new_effect(chain, "compressor"));
  EXPECT_EQ(chain[0].id, "eq-1");
  EXPECT_EQ(chain[1].id, "compressor-2");
  EXPECT_EQ(chain[2].id, "compressor-3");

  // Removing the first leaves two effects; the template's "compressor-3" is taken.
  chain.erase(chain.begin());
  ASSERT_TRUE(append_new_effect(chain, "compressor"));
  EXPECT_EQ(chain.back().id, "compressor-4");

  // Random removals and additions never give two effects of a chain one id.
  std::uint32_t seed = 7;
  for (int step = 0; step < 200; ++step) {
    // A fixed seed makes the run repeatable, and unsigned arithmetic wraps without undefined
    // behaviour.
    seed = seed * 1664525u + 1013904223u;
    // The decisions use higher bits because the low bits of such a generator repeat after short
    // periods. About one step in three removes an effect, so the chain tends to grow.
    if ((seed >> 16) % 3 == 0 && !chain.empty()) {
      chain.erase(chain.begin() + static_cast<std::ptrdiff_t>((seed >> 8) % chain.size()));
    } else {
      ASSERT_TRUE(append_new_effect(chain, (seed >> 20) % 2 ? "gate" : "compressor"));
    }
    std::set<std::string> ids;
    // insert() reports false for an id that is already in the set.
    for (const Effect& e : chain) EXPECT_TRUE(ids.insert(e.id).second) << "step " << step << ": " << e.id;
  }

  // Ids of other kinds or other chains do not count; an unknown kind adds nothing.
  const std::vector<Effect> other{*new_effect_instance("gate", "blur-1")};
  // Numbering starts at the chain's length plus one, whatever the kinds in it: one effect gives 2,
  // an empty chain 1.
  EXPECT_EQ(unused_effect_id(other, "blur"), "blur-2");
  EXPECT_EQ(unused_effect_id({}, "blur"), "blur-1");
  const std::size_t before = chain.size();
  EXPECT_FALSE(append_new_effect(chain, "Blur"));
  EXPECT_EQ(chain.size(), before);
}
TEST(EffectParamAt, FloatsDefaultsAndOtherKinds) {
  Effect blur = make("blur");
  EXPECT_EQ(blur.param_at("radius", seconds(1)), 8.0f);
  using K = Keyframe<EffectValue>;
  blur.params["radius"] = Animatable<EffectValue>::keyframed(
      {K{seconds(0), EffectValue::make_float(0.0f)}, K{seconds(2), EffectValue::make_float(10.0f)}});
  EXPECT_EQ(blur.param_at("radius", seconds(1)), 5.0f);
  // An Int keyframed parameter steps and reads as the registry default.
  blur.params["radius"] = Animatable<EffectValue>::keyframed(
      {K{seconds(0), EffectValue::make_int(1)}, K{seconds(2), EffectValue::make_int(3)}});
  EXPECT_EQ(blur.param_at("radius", seconds(1)), 8.0f);
  EXPECT_EQ(blur.param_at("missing", seconds(1)), 0.0f);
  Effect unknown{"u", "warp", true, std::nullopt, {}};
  unknown.params["amount"] = Animatable<EffectValue>::constant(EffectValue::make_string("x"));
  // The value is not a float and the kind has no registry entry, so there is no default to fall
  // back on and the result is 0.
  EXPECT_EQ(unknown.param_at("amount", seconds(0)), 0.0f);
}

TEST(EffectValueSpans, NonBlendingKindsHold) {
  using K = Keyframe<EffectValue>;
  const auto a = Animatable<EffectValue>::keyframed(
      {K{seconds(0), EffectValue::make_float(1.0f)}, K{seconds(2), EffectValue::make_int(5)}});
  // A float and an int cannot be blended, so the first value holds until exactly the second
  // keyframe's time.
  EXPECT_EQ(a.value_at(seconds(1)), EffectValue::make_float(1.0f));
  EXPECT_EQ(a.value_at(seconds(2)), EffectValue::make_int(5));
  const auto s =
      Animatable<EffectValue>::keyframed({K{seconds(0), EffectValue::make_string("a"), Interpolation::EaseInOut},
                                          K{seconds(2), EffectValue::make_string("b")}});
  // The easing has no effect on strings: at 1.5 of 2 s the first one still holds.
  EXPECT_EQ(s.value_at(seconds(1.5)), EffectValue::make_string("a"));
  const auto v = Animatable<EffectValue>::keyframed(
      {K{seconds(0), EffectValue::make_vec2({0, 0})}, K{seconds(2), EffectValue::make_vec2({2, 4})}});
  EXPECT_EQ(v.value_at(seconds(1)), EffectValue::make_vec2({1, 2}));
  // With no keyframes at all, each type has its own neutral value: 0 for an effect value, the full
  // frame for a rectangle, the identity for a transform.
  EXPECT_EQ(Animatable<EffectValue>::keyframed({}).value_at(seconds(1)), EffectValue::make_float(0.0f));
  EXPECT_EQ(Animatable<Rect>::keyframed({}).value_at(seconds(1)), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(Animatable<Transform>::keyframed({}).value_at(seconds(1)), Transform::identity());
  using KT = Keyframe<Transform>;
  Transform far;
  far.position = {2, -2};
  far.rotation = 720;
  far.opacity = 3;
  const auto t = Animatable<Transform>::keyframed({KT{seconds(0), Transform::identity()}, KT{seconds(2), far}});
  const Transform mid = t.value_at(seconds(1));
  EXPECT_EQ(mid.position, (std::array<float, 2>{1, -1}));
  EXPECT_EQ(mid.rotation, 360.0f);  // no wrap-around
  EXPECT_EQ(mid.opacity, 2.0f);     // not clamped
}

TEST(MotionEffects, EmptyDisabledAndNonMotion) {
  EXPECT_EQ(at({}, 1, 4), MotionState{});
  Effect fade = make("fade");
  // Time 0 is chosen because an enabled fade would give opacity 0 there, so a disabled flag that
  // was ignored would be noticed.
  fade.enabled = false;
  EXPECT_EQ(at({fade, make("blur"), make("limiter"), Effect{"x", "warp", true, std::nullopt, {}}}, 0, 4),
            MotionState{});
}

TEST(MotionEffects, Fade) {
  const std::vector<Effect> chain = {make("fade")};
  EXPECT_FLOAT_EQ(at(chain, 0, 4).opacity, 0.0f);
  // The default ramps last half a second at each end, and the easing is symmetric, so halfway
  // through a ramp the opacity is exactly 0.5.
  EXPECT_FLOAT_EQ(at(chain, 0.25, 4).opacity, 0.5f);
  EXPECT_FLOAT_EQ(at(chain, 2, 4).opacity, 1.0f);
  EXPECT_FLOAT_EQ(at(chain, 3.75, 4).opacity, 0.5f);
  // A ramp of length 0 means full opacity from the start, with no division by zero.
  EXPECT_FLOAT_EQ(at({make("fade", {{"in_secs", 0}})}, 0, 4).opacity, 1.0f);
  // In a clip of 0.6 s the two ramps overlap. At 0.3 s each is 0.6 of the way, and smoothstep
  // gives 3 * 0.36 - 2 * 0.216 = 0.648; the two are multiplied.
  EXPECT_NEAR(at(chain, 0.3, 0.6).opacity, 0.648f * 0.648f, 1e-6);
  // Negative times count as 0.
  EXPECT_FLOAT_EQ(at(chain, -1, 4).opacity, 0.0f);
}

TEST(MotionEffects, PopIn) {
  const std::vector<Effect> chain = {make("pop_in")};
  MotionState s = at(chain, 0, 4);
  EXPECT_EQ(s.scale, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(s.opacity, 0.0f);
  s = at(chain, 0.175, 4);
  // Halfway through the default 0.35 s the scale is already 0.7 while the opacity is 0.5, so the
  // two follow different curves.
  EXPECT_NEAR(s.scale[0], 0.7f, 1e-6);
  EXPECT_NEAR(s.opacity, 0.5f, 1e-6);
  // The scale overshoots 1 near the end, then settles at exactly 1 when the time is up.
  EXPECT_NEAR(at(chain, 0.3, 4).scale[1], 1.0314f, 1e-4);
  s = at(chain, 0.35, 4);
  EXPECT_EQ(s.scale, (std::array<float, 2>{1, 1}));
  EXPECT_EQ(s.opacity, 1.0f);
  // secs below 0.01 acts as 0.01.
  EXPECT_NEAR(at({make("pop_in", {{"secs", 0.0f}})}, 0.005, 4).opacity, 0.5f, 1e-6);
  // Fade and pop-in multiply, in either order.
  EXPECT_EQ(at({make("fade"), make("pop_in")}, 0.1, 4), at({make("pop_in"), make("fade")}, 0.1, 4));
}

TEST(MotionEffects, KenBurnsAndShadow) {
  const std::vector<Effect> chain = {make("ken_burns")};
  EXPECT_EQ(at(chain, 0, 4).crop, (Rect{0, 0, 1, 1}));
  // Zoom runs from 1 to 1.25, so it is 1.125 at the middle. The crop is 1 / 1.125 = 0.8889 wide,
  // and half of the spare 0.1111 puts x at 0.0556.
  const Rect mid = *at(chain, 2, 4).crop;
  EXPECT_NEAR(mid.x, 0.0556f, 1e-4);
  EXPECT_NEAR(mid.width, 0.8889f, 1e-4);
  // At the end the crop is 1 / 1.25 = 0.8 wide. A pan of 1 puts all the spare 0.2 on the left, so
  // the right edge touches the frame's edge and does not pass it.
  const Rect right = *at({make("ken_burns", {{"pan_x", 1}})}, 4, 4).crop;
  EXPECT_NEAR(right.width, 0.8f, 1e-6);
  EXPECT_NEAR(right.x, 0.2f, 1e-6);
  EXPECT_NEAR(right.x + right.width, 1.0f, 1e-6);
  // Zoom below 1 acts as 1; the last ken burns wins.
  EXPECT_EQ(at({make("ken_burns", {{"zoom_start", 0.5f}, {"zoom_end", 0.5f}})}, 2, 4).crop, (Rect{0, 0, 1, 1}));
  EXPECT_EQ(at({make("ken_burns", {{"pan_x", 1}}), make("ken_burns")}, 2, 4).crop, mid);
  // Values beyond the float range stay numbers.
  const Rect huge = *at({make("ken_burns", {{"zoom_end", INFINITY}, {"pan_x", INFINITY}})}, 0, 4).crop;
  // At the start of the clip a plain blend would multiply infinity by 0 and produce NaN.
  EXPECT_TRUE(std::isfinite(huge.x) && std::isfinite(huge.width));

  // The later shadow replaces the earlier one. Its opacity of -1 is raised to 0, and the shadow is
  // still present, with its colour unchanged.
  const MotionState s = at({make("drop_shadow", {{"opacity", 3}}), make("drop_shadow", {{"opacity", -1}})}, 0, 4);
  ASSERT_TRUE(s.shadow);
  EXPECT_EQ(*s.shadow, (DropShadow{0.006f, 0.008f, Rgba8{0, 0, 0, 255}, 0.0f}));
}

TEST(MotionEffects, TimeRangeGivesLocalTime) {
  Effect fade = make("fade");
  // The second value is a length, so the range is 1 to 2 s. At 1.75 s the fade is 0.25 s from the
  // range's end and gives 0.5; measured against the 4 s clip it would be fully opaque there.
  fade.time_range = TimeRange{seconds(1), seconds(1)};
  EXPECT_EQ(at({fade}, 0.5, 4).opacity, 1.0f);         // inactive
  EXPECT_EQ(at({fade}, 2, 4).opacity, 1.0f);           // the end is outside
  EXPECT_EQ(at({fade}, 1, 4).opacity, 0.0f);           // local time 0
  EXPECT_FLOAT_EQ(at({fade}, 1.75, 4).opacity, 0.5f);  // ramps out towards the range's end
}

TEST(EffectJson, RoundTripsAndForms) {
  Effect e = make("color");
  e.time_range = TimeRange{Time{1, 2}, Time{3, 1}};
  using K = Keyframe<EffectValue>;
  // One parameter mixes value kinds, interpolations, an unreduced time and a string that needs
  // escaping, so that one round trip covers them all.
  e.params["exposure"] = Animatable<EffectValue>::keyframed(
      {K{Time{0, 1}, EffectValue::make_float(0.25f), Interpolation::Hold},
       K{Time{2, 4}, EffectValue::make_color({1, 0.5f, 0, 1}), Interpolation::EaseInOut},
       K{Time{3, 1}, EffectValue::make_string("tab\t\"q\"")}});
  e.params["extra"] = Animatable<EffectValue>::constant(EffectValue::make_int(-7));
  for (const Effect& effect : {e, make("limiter"), Effect{"x", "warp", false, std::nullopt, {}}}) {
    const std::string text = pretty(effect);
    auto back = Effect::from_json_value(tree(text));
    ASSERT_TRUE(back) << text << back.error().message();
    EXPECT_EQ(*back, effect) << text;
  }
  // A missing range is written as an explicit null, but the reader also accepts an effect without
  // that field, as the next case shows.
  EXPECT_NE(pretty(make("limiter")).find("\"time_range\": null"), std::string::npos);

  auto no_range = Effect::from_json_value(tree(R"({"id": "a", "kind": "blur", "enabled": true, "params": {}})"));
  ASSERT_TRUE(no_range);
  EXPECT_FALSE(no_range->time_range);
  auto unknown = Effect::from_json_value(tree(
      R"({"id": "a", "kind": "nope", "enabled": true, "time_range": null,
          "params": {"nonexistent": {"type": "Constant", "value": {"kind": "Float", "value": 1}}}})"));
  // Unknown kinds and parameters are kept as read, so a document using them is not refused or
  // stripped.
  ASSERT_TRUE(unknown) << unknown.error().message();
  EXPECT_EQ(unknown->params.at("nonexistent"), Animatable<EffectValue>::constant(EffectValue::make_float(1)));
  // An effect may also be an array, with its fields in the order id, kind, enabled, time range,
  // parameters.
  auto positional = Effect::from_json_value(tree(R"(["a", "blur", false, null, {}])"));
  ASSERT_TRUE(positional);
  EXPECT_FALSE(positional->enabled);
}

TEST(EffectJson, NonFiniteParametersStayReadable) {
  Effect e = make("blur", {{"radius", std::numeric_limits<float>::quiet_NaN()}});
  e.params["amount"] = Animatable<EffectValue>::constant(EffectValue::make_vec2({INFINITY, -INFINITY}));
  // JSON has no NaN or infinity, so these values must be replaced by ordinary numbers when
  // written, or the text could not be read back.
  auto back = Effect::from_json_value(tree(pretty(e)));
  ASSERT_TRUE(back) << back.error().message();
  // The result is 0, not the default radius of 8, which shows that the parameter itself was stored
  // and read back as a number.
  EXPECT_EQ(back->param_at("radius", seconds(0)), 0.0f);
  // Infinities come back as the largest finite floats, with their signs kept.
  EXPECT_EQ(back->params.at("amount").value_at(seconds(0)),
            EffectValue::make_vec2({std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}));
}

TEST(EffectJson, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The wording is compared in full, so any change to a message fails here. Of the five fields
  // only the time range may be left out of an object, while an array that is too short and one
  // that is too long get different messages.
  const std::vector<Case> cases = {
      {R"({"id": "a", "kind": "blur", "enabled": true, "params": []})", "invalid type: sequence, expected a map"},
      {R"({"kind": "blur", "enabled": true, "params": {}})", "missing field `id`"},
      {R"({"id": "a", "kind": "blur", "params": {}})", "missing field `enabled`"},
      {R"({"id": "a", "kind": "blur", "enabled": true})", "missing field `params`"},
      {R"({"id": "a", "kind": "blur", "enabled": 1, "params": {}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id": "a", "kind": "blur", "enabled": true, "time_range": 3, "params": {}})",
       "invalid type: integer `3`, expected struct TimeRange"},
      {R"(["a", "blur", true])", "invalid length 3, expected struct Effect with 5 elements"},
      {R"(["a", "blur"])", "invalid length 2, expected struct Effect with 5 elements"},
      {R"(["a", "blur", true, null, {}, 1])", "invalid length 6, expected fewer elements in array"},
      {R"("blur")", "invalid type: string \"blur\", expected struct Effect"},
      {R"({"id": "a", "kind": "blur", "enabled": true, "params": {"r": {"type": "Sometimes", "value": 1}}})",
       "unknown variant `Sometimes`, expected `Constant` or `Keyframed`"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(Effect::from_json_value(tree(c.text))), c.message) << c.text;
}

}  // namespace
}  // namespace quarn::core
