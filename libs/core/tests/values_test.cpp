/*
 * Pins the JSON contract of the value records: exact compact text, round trips, the alternative
 * shapes a reader accepts, and the exact wording of each refusal. Values go out through `to_json`
 * or `anchor_to_json`, and texts come back through a parsed `json::Value` handed to
 * `from_json_value` or `anchor_from_json_value`. Error texts are compared whole, so rewording a
 * message in the reader breaks these tests. Interpolation of `EffectValue` is checked as well.
 */
#include "quarn/core/value/values.hpp"

#include <string>

#include <gtest/gtest.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"
#include "records_test_support.hpp"

namespace quarn::core {
namespace {

using testing::compact;
using testing::read_error;

// Writes the value, parses the text and reads it back. The checks are EXPECT because gtest's
// ASSERT macros need a function returning void; the written text is attached to a failed read.
template <typename T>
T round_trip(const T& value) {
  json::Writer w;
  value.to_json(w);
  auto v = json::parse_value_tree(w.text());
  EXPECT_TRUE(v.has_value());
  auto r = T::from_json_value(*v);
  EXPECT_TRUE(r.has_value()) << w.text();
  return *r;
}

TEST(EffectValue, Lerp) {
  using EV = EffectValue;
  // 2 + (4 - 2) x 0.25 = 2.5, exactly representable, so plain equality is enough.
  EXPECT_EQ(EV::lerp(EV::make_float(2), EV::make_float(4), 0.25f), EV::make_float(2.5f));
  // Ints do not blend: halfway between 2 and 4 stays 2, not 3.
  EXPECT_EQ(EV::lerp(EV::make_int(2), EV::make_int(4), 0.5f), EV::make_int(2));
  // With operands of different kinds the first is returned unchanged.
  EXPECT_EQ(EV::lerp(EV::make_float(2), EV::make_int(4), 0.5f), EV::make_float(2));
  // Even at 1.0 a string keeps the first operand, so there is no switch at the end.
  EXPECT_EQ(EV::lerp(EV::make_string("a"), EV::make_string("b"), 1.0f), EV::make_string("a"));
  EXPECT_EQ(EV::lerp(EV::make_vec2({0, 1}), EV::make_vec2({1, 3}), 0.5f), EV::make_vec2({0.5f, 2.0f}));
  EXPECT_EQ(EV::lerp(EV::make_color({0, 0, 0, 1}), EV::make_color({1, 0.5f, 0, 1}), 0.5f),
            EV::make_color({0.5f, 0.25f, 0, 1}));
}

TEST(ValueRecords, WrittenForms) {
  // Whole floats keep their ".0", while an Int is written without one.
  EXPECT_EQ(compact(EffectValue::make_vec2({0.5f, 1.0f})), R"({"kind":"Vec2","value":[0.5,1.0]})");
  EXPECT_EQ(compact(EffectValue::make_int(-3)), R"({"kind":"Int","value":-3})");
  // The tab and quotes are escaped; the two UTF-8 bytes of the accented letter pass through raw.
  EXPECT_EQ(compact(EffectValue::make_string("a\t\"b\" \xc3\xa9")),
            "{\"kind\":\"String\",\"value\":\"a\\t\\\"b\\\" \xc3\xa9\"}");
  EXPECT_EQ(compact(Transform{}), R"({"position":[0.0,0.0],"scale":[1.0,1.0],"rotation":0.0,"opacity":1.0})");
  // Floats take the short digits that identify the float, so 0.62f is not widened to something
  // like 0.6200000048.
  EXPECT_EQ(compact(Rect{0.1f, 0, 1, 0.62f}), R"({"x":0.1,"y":0.0,"width":1.0,"height":0.62})");
  EXPECT_EQ(compact(Rgba8{255, 214, 10, 255}), R"({"r":255,"g":214,"b":10,"a":255})");
  json::Writer w(json::Layout::Compact);
  anchor_to_json(Anchor::BottomCenter, w);
  EXPECT_EQ(w.text(), "\"BottomCenter\"");
}

TEST(ValueRecords, RoundTrips) {
  const Transform t{{0.25f, -3.5f}, {1.15f, 0.07f}, 45.0f, 0.62f};
  EXPECT_EQ(round_trip(t), t);
  const Rect r{0.1f, 0.2f, 0.3f, 1e-7f};
  EXPECT_EQ(round_trip(r), r);
  const Rgba8 c{1, 2, 3, 4};
  EXPECT_EQ(round_trip(c), c);
  // Edge values: INT64_MIN has no positive counterpart in 64 bits, and 1e20 lies beyond the int64
  // range, so it must come back as a float.
  for (const EffectValue& e :
       {EffectValue::make_float(0.1f), EffectValue::make_int(INT64_MIN), EffectValue::make_bool(true),
        EffectValue::make_string("x\ny"), EffectValue::make_color({0.1f, 0.2f, 0.3f, 1.0f}),
        EffectValue::make_vec2({1e20f, -0.0f})}) {
    EXPECT_EQ(round_trip(e), e);
  }
}

TEST(ValueRecords, ReadingForms) {
  auto ev = [](std::string_view text) { return *EffectValue::from_json_value(*json::parse_value_tree(text)); };
  // Key order is free, and integers are accepted where floats are expected.
  EXPECT_EQ(ev(R"({"value": [1, 2], "kind": "Vec2"})"), EffectValue::make_vec2({1, 2}));
  EXPECT_EQ(ev(R"({"kind": "Float", "value": 2})"), EffectValue::make_float(2.0f));
  // A variant name may also be a one-entry map holding null, and unknown keys are ignored.
  EXPECT_EQ(ev(R"({"kind": {"Bool": null}, "value": false, "extra": [1]})"), EffectValue::make_bool(false));
  // The array form is positional: kind first, then value.
  EXPECT_EQ(ev(R"(["Int", 7])"), EffectValue::make_int(7));
  // Content before kind in the text is kept until the kind is known.
  auto text_road = EffectValue::from_json_value(*json::parse_in_file_order(R"({"value": "s", "kind": "String"})"));
  ASSERT_TRUE(text_road.has_value());
  EXPECT_EQ(*text_road, EffectValue::make_string("s"));

  auto anchor = anchor_from_json_value(*json::parse_value_tree(R"({"Center": null})"));
  ASSERT_TRUE(anchor.has_value());
  EXPECT_EQ(*anchor, Anchor::Center);
  EXPECT_EQ(*Rgba8::from_json_value(*json::parse_value_tree("[1, 2, 3, 255]")), (Rgba8{1, 2, 3, 255}));
  // Also fixes the default Rect as the full unit square at the origin.
  EXPECT_EQ(*Rect::from_json_value(*json::parse_value_tree(R"({"height": 1, "width": 1.0, "y": 0, "x": 0})")), Rect{});
}

TEST(ValueRecords, ReadingErrors) {
  auto ev = [](const json::Value& v) { return EffectValue::from_json_value(v); };
  auto tr = [](const json::Value& v) { return Transform::from_json_value(v); };
  auto rect = [](const json::Value& v) { return Rect::from_json_value(v); };
  auto rgba = [](const json::Value& v) { return Rgba8::from_json_value(v); };
  auto anchor = [](const json::Value& v) { return anchor_from_json_value(v); };
  struct Case {
    std::string text;
    std::string error;
    std::string (*read)(std::string_view);
  };
  // Int refuses 2.0 by type although it is whole, but 9223372036854775808, one past INT64_MAX, by
  // value. Variant names are case-sensitive, and arrays that are too short or too long get
  // different messages.
  const std::pair<std::string, std::string> ev_cases[] = {
      {R"({"kind": "Int", "value": 2.0})", "invalid type: floating point `2.0`, expected i64"},
      {R"({"kind": "Int", "value": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"kind": "Float", "value": "2"})", "invalid type: string \"2\", expected f32"},
      {R"({"kind": "Color", "value": [1, 2, 3]})", "invalid length 3, expected an array of length 4"},
      {R"({"kind": "Vec2", "value": {}})", "invalid type: map, expected an array of length 2"},
      {R"({"kind": "Bool", "value": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"kind": "float", "value": 1})",
       "unknown variant `float`, expected one of `Float`, `Int`, `Bool`, `String`, `Color`, `Vec2`"},
      {R"({"kind": 3, "value": 1})", "invalid type: integer `3`, expected string or map"},
      {R"({"value": 1})", "missing field `kind`"},
      {R"({"kind": "Float"})", "missing field `value`"},
      {R"(["Float"])", "invalid length 1, expected adjacently tagged enum EffectValue"},
      {R"([])", "invalid length 0, expected adjacently tagged enum EffectValue"},
      {R"(["Float", 1, 2])", "invalid length 3, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum EffectValue"},
  };
  for (const auto& [text, error] : ev_cases) EXPECT_EQ(read_error(text, ev), error) << text;
  // Repeated keys are reported with a position: column 24 is the closing quote of the second
  // `kind`.
  EXPECT_EQ(read_error(R"({"kind": "Float", "kind": "Int", "value": 1})", ev, false),
            "duplicate field `kind` at line 1 column 24");
  EXPECT_EQ(read_error(R"({"kind": "Float", "value": 1, "value": 2})", ev, false),
            "duplicate field `value` at line 1 column 37");

  EXPECT_EQ(read_error(R"({"position": [0.5], "scale": [1, 1], "rotation": 0, "opacity": 1})", tr),
            "invalid length 1, expected an array of length 2");
  EXPECT_EQ(read_error(R"({"position": [0, 0, 0], "scale": [1, 1], "rotation": 0, "opacity": 1})", tr),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_error(R"({"position": {}, "scale": [1, 1], "rotation": 0, "opacity": 1})", tr),
            "invalid type: map, expected an array of length 2");
  EXPECT_EQ(read_error(R"({"position": [0, 0], "scale": [1, 1], "rotation": 0})", tr), "missing field `opacity`");
  // The positional form reports a length where the map form names the missing field.
  EXPECT_EQ(read_error("[[0, 0], [1, 1], 0]", tr), "invalid length 3, expected struct Transform with 4 elements");
  EXPECT_EQ(read_error("null", tr), "invalid type: null, expected struct Transform");
  // `y` and `height` are absent too; only the first missing field, `x`, is reported.
  EXPECT_EQ(read_error(R"({"width": 1})", rect), "missing field `x`");
  // An explicit null counts as a wrong type, not as a missing field.
  EXPECT_EQ(read_error(R"({"x": null, "y": 0, "width": 1, "height": 1})", rect), "invalid type: null, expected f32");
  // 256 is one above the u8 range; 255 is accepted below, where "ok" stands for a successful read.
  EXPECT_EQ(read_error(R"({"r": 256, "g": 0, "b": 0, "a": 0})", rgba), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(read_error(R"({"r": -1, "g": 0, "b": 0, "a": 0})", rgba), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(read_error(R"({"r": 1.0, "g": 0, "b": 0, "a": 0})", rgba),
            "invalid type: floating point `1.0`, expected u8");
  EXPECT_EQ(read_error(R"({"r": 255, "g": 0, "b": 0, "a": 0})", rgba), "ok");
  EXPECT_EQ(read_error("[1, 2, 3]", rgba), "invalid length 3, expected struct Rgba8 with 4 elements");
  EXPECT_EQ(read_error(R"("center")", anchor),
            "unknown variant `center`, expected one of `TopLeft`, `TopCenter`, `TopRight`, `CenterLeft`, `Center`, "
            "`CenterRight`, `BottomLeft`, `BottomCenter`, `BottomRight`");
  // The map form of a variant without content takes only null as its payload.
  EXPECT_EQ(read_error(R"({"Center": 1})", anchor), "invalid type: integer `1`, expected unit");
  // Unlike the records, an anchor has no array form.
  EXPECT_EQ(read_error("[]", anchor), "invalid type: sequence, expected string or map");
}

}  // namespace
}  // namespace quarn::core
