/*
 * Checks how Animatable and its keyframes are written to and read from JSON. The tests fix the
 * exact written text, compare values after writing and reading back, feed other accepted forms,
 * and match the full message of each refusal. Texts reach from_json_value through tree or
 * in_file_order, which differ on repeated keys: only the second passes both on, so the duplicate
 * cases depend on which one is used.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/document/anim.hpp"
#include "records_test_support.hpp"

namespace quarn::core {
namespace {

using testing::in_file_order;
using testing::message_of;
using testing::pretty;
using testing::tree;

// The text is compared character by character, so a change in key order, indentation or number
// form fails here: 1.0f has to come out as 1.0, and an empty list as [] on one line.
TEST(AnimJson, WrittenForm) {
  const auto a = Animatable<float>::keyframed({Keyframe<float>{Time{1, 2}, 1.0f, Interpolation::EaseInOut}});
  EXPECT_EQ(
      pretty(a),
      "{\n  \"type\": \"Keyframed\",\n  \"value\": [\n    {\n      \"time\": {\n        \"num\": 1,\n"
      "        \"den\": 2\n      },\n      \"value\": 1.0,\n      \"interpolation\": \"EaseInOut\"\n    }\n  ]\n}");
  EXPECT_EQ(pretty(Animatable<float>::constant(0.5f)), "{\n  \"type\": \"Constant\",\n  \"value\": 0.5\n}");
  EXPECT_EQ(pretty(Animatable<float>::keyframed({})), "{\n  \"type\": \"Keyframed\",\n  \"value\": []\n}");
}

TEST(AnimJson, EveryInstanceRoundTrips) {
  Transform tr;
  tr.position = {0.25f, -0.5f};
  tr.rotation = 12.5f;
  // The second time, -2/4 = -0.5, lies before the first, 0, which is what makes the list unsorted.
  const auto t = Animatable<Transform>::keyframed(
      {Keyframe<Transform>{Time{0, 1}, Transform::identity(), Interpolation::Hold},
       Keyframe<Transform>{Time{-2, 4}, tr, Interpolation::Linear}});  // unsorted and unreduced, kept as is
  auto tb = Animatable<Transform>::from_json_value(tree(pretty(t)));
  // Ends the test on an error, because the next line dereferences tb.
  ASSERT_TRUE(tb) << tb.error().message();
  EXPECT_EQ(*tb, t);

  const auto r = Animatable<Rect>::constant(Rect{0.1f, 0.2f, 0.3f, 0.4f});
  EXPECT_EQ(*Animatable<Rect>::from_json_value(tree(pretty(r))), r);
  const auto e = Animatable<EffectValue>::keyframed(
      {Keyframe<EffectValue>{Time{1, 3}, EffectValue::make_bool(true), Interpolation::EaseInOut}});
  EXPECT_EQ(*Animatable<EffectValue>::from_json_value(tree(pretty(e))), e);
  // An empty list must come back as keyframed, not as an error or a constant.
  const auto empty = Animatable<float>::keyframed({});
  EXPECT_EQ(*Animatable<float>::from_json_value(tree(pretty(empty))), empty);
}

TEST(AnimJson, OtherForms) {
  // Content before the tag, extra keys, the one-key tag form and positional forms.
  const auto expected = Animatable<float>::keyframed({Keyframe<float>{Time{1, 1}, 2.0f, Interpolation::Hold}});
  // Row one puts value before type. Row two has a one-key tag, an unknown key and a keyframe given
  // by position. Row three gives the outer pair by position and the keyframe by keys in another
  // order. The number may be 2 or 2.0; both must read as 2.0f.
  for (const char* text : {
           R"({"value": [{"time": {"num": 1, "den": 1}, "value": 2, "interpolation": "Hold"}], "type": "Keyframed"})",
           R"({"type": {"Keyframed": null}, "comment": "x", "value": [[[1, 1], 2.0, "Hold"]]})",
           R"(["Keyframed", [{"interpolation": {"Hold": null}, "value": 2, "time": [1, 1]}]])",
       }) {
    auto a = Animatable<float>::from_json_value(tree(text));
    ASSERT_TRUE(a) << text << ": " << a.error().message();
    EXPECT_EQ(*a, expected) << text;
    // The same text goes through the second helper, so both ways of holding the JSON must give an
    // equal result.
    auto b = Animatable<float>::from_json_value(in_file_order(text));
    ASSERT_TRUE(b) << text << ": " << b.error().message();
    EXPECT_EQ(*b, expected) << text;
  }
}

TEST(AnimJson, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Names are matched by case, so linear is unknown. Where a keyframe holds only a value, both
  // time and interpolation are absent, and time is the one reported.
  const std::vector<Case> cases = {
      {R"({"value": 1})", "missing field `type`"},
      {R"({"type": "Constant"})", "missing field `value`"},
      {R"({"type": "Keyframed", "value": {}})", "invalid type: map, expected a sequence"},
      {R"({"type": "Fixed", "value": 1})", "unknown variant `Fixed`, expected `Constant` or `Keyframed`"},
      {R"({"type": 3, "value": 1})", "invalid type: integer `3`, expected string or map"},
      {R"(["Constant"])", "invalid length 1, expected adjacently tagged enum Animatable"},
      {R"(["Constant", 1, 2])", "invalid length 3, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected adjacently tagged enum Animatable"},
      {R"({"type": "Constant", "value": null})", "invalid type: null, expected f32"},
      {R"({"type": "Keyframed", "value": [{"time": {"num": 1, "den": 1}, "value": 2}]})",
       "missing field `interpolation`"},
      {R"({"type": "Keyframed", "value": [{"value": 2}]})", "missing field `time`"},
      {R"({"type": "Keyframed", "value": [{"time": [1, 1], "value": 2, "interpolation": "linear"}]})",
       "unknown variant `linear`, expected one of `Hold`, `Linear`, `EaseInOut`"},
      {R"({"type": "Keyframed", "value": [[[1, 1], 2]]})",
       "invalid length 2, expected struct Keyframe with 3 elements"},
      {R"({"type": "Keyframed", "value": [[[1, 1], 2, "Hold", 0]]})",
       "invalid length 4, expected fewer elements in array"},
      {R"({"type": "Keyframed", "value": [7]})", "invalid type: integer `7`, expected struct Keyframe"},
  };
  for (const Case& c : cases) {
    // The text is added to the failure output to show which row broke.
    EXPECT_EQ(message_of(Animatable<float>::from_json_value(tree(c.text))), c.message) << c.text;
  }
  // In file order a repeated tag or content key is refused; the tree keeps the last.
  EXPECT_EQ(message_of(Animatable<float>::from_json_value(
                in_file_order(R"({"type": "Constant", "type": "Constant", "value": 1})"))),
            "duplicate field `type`");
  // The first value is already complete when the second arrives, and the whole must still fail.
  EXPECT_EQ(
      message_of(Animatable<float>::from_json_value(in_file_order(R"({"type": "Constant", "value": 1, "value": 2})"))),
      "duplicate field `value`");
  EXPECT_EQ(*Animatable<float>::from_json_value(tree(R"({"type": "Constant", "value": 1, "value": 2})")),
            Animatable<float>::constant(2.0f));
}

}  // namespace
}  // namespace quarn::core
