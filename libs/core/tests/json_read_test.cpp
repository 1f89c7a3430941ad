/*
 * Pins down how parsed JSON becomes typed values and the exact wording of the errors when it
 * can't. A literal is parsed by parse_value_tree or parse_in_file_order, the tree goes to a read
 * function, a record or array reader, or a decoder for buffered content, and the result or the
 * whole message is compared. The in-file-order trees carry positions, so their messages can end in
 * a line and column; the others have none. The readers and the cursor are stateful, so the order
 * of calls on them matters.
 */
#include <string>

#include <gtest/gtest.h>

#include "quarn/core/json/keys.hpp"
#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"

namespace quarn::core::json {
namespace {

// A text that fails to parse is recorded as a failure without ending the test, and null stands in
// for the tree so that the remaining cases of a table still run.
Value tree(std::string_view text) {
  auto v = parse_value_tree(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : Value();
}

// Folds success into "ok" so that a table can hold accepted and refused inputs in one column. The
// value read is dropped, which is why some results are compared again on their own.
template <typename R>
std::string error_of(const R& r) {
  return r.has_value() ? "ok" : r.error().message();
}

TEST(JsonRead, FoundValuesAsErrorsShowThem) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // Floats are shown from their value, not their spelling: 2e3 appears as 2000.0. A fraction or
  // exponent makes a number floating point even when it is whole, and so does
  // 18446744073709551616, one past the largest unsigned 64-bit integer. Containers show only their
  // kind.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {"2e3", "floating point `2000.0`"},
      {"1e300", "floating point `1e300`"},
      {"1e-7", "floating point `1e-7`"},
      {"0.0001", "floating point `0.0001`"},
      {"-0.0", "floating point `-0.0`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("a\"b\\c\nd")", R"(string "a\"b\\c\nd")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(tree(c.text)), c.shown) << c.text;
}

TEST(JsonRead, FieldKinds) {
  struct Case {
    const char* text;
    // A plain function pointer, so the lambdas below must not capture anything or they would no
    // longer convert to it.
    std::string (*read)(const Value&);
    const char* result;
  };
  auto u8 = [](const Value& v) { return error_of(read_u8(v)); };
  auto u32 = [](const Value& v) { return error_of(read_u32(v)); };
  auto u64 = [](const Value& v) { return error_of(read_u64(v)); };
  auto i64 = [](const Value& v) { return error_of(read_i64(v)); };
  auto f32 = [](const Value& v) { return error_of(read_f32(v)); };
  auto flag = [](const Value& v) { return error_of(read_bool(v)); };
  auto text = [](const Value& v) { return error_of(read_string(v)); };
  auto opt_text = [](const Value& v) { return error_of(read_optional_string(v)); };
  auto two = [](const Value& v) { return error_of(read_float2(v)); };
  auto four = [](const Value& v) { return error_of(read_float4(v)); };
  // An integer outside the target's range is an invalid value, while another kind of JSON value is
  // an invalid type: for u8, 256 gives the first and 1.0 the second. Arrays word the two length
  // faults differently: too short names the length wanted, too long asks for fewer elements. Null
  // passes only for the optional string.
  const Case cases[] = {
      {"255", u8, "ok"},
      {"0", u8, "ok"},
      {"256", u8, "invalid value: integer `256`, expected u8"},
      {"-1", u8, "invalid value: integer `-1`, expected u8"},
      {"1.0", u8, "invalid type: floating point `1.0`, expected u8"},
      {"null", u8, "invalid type: null, expected u8"},
      {"4294967295", u32, "ok"},
      {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
      {"1.0", u32, "invalid type: floating point `1.0`, expected u32"},
      {"18446744073709551615", u64, "ok"},
      {"-1", u64, "invalid value: integer `-1`, expected u64"},
      {"-9223372036854775808", i64, "ok"},
      {"9223372036854775807", i64, "ok"},
      {"9223372036854775808", i64, "invalid value: integer `9223372036854775808`, expected i64"},
      {"2.0", i64, "invalid type: floating point `2.0`, expected i64"},
      {"3", f32, "ok"},
      {"1e300", f32, "ok"},
      {"\"3\"", f32, "invalid type: string \"3\", expected f32"},
      {"true", f32, "invalid type: boolean `true`, expected f32"},
      {"null", f32, "invalid type: null, expected f32"},
      {"1", flag, "invalid type: integer `1`, expected a boolean"},
      {"false", flag, "ok"},
      {"5", text, "invalid type: integer `5`, expected a string"},
      {"null", opt_text, "ok"},
      {"5", opt_text, "invalid type: integer `5`, expected a string"},
      {"[1, 2.5]", two, "ok"},
      {"[0.5]", two, "invalid length 1, expected an array of length 2"},
      {"[0, 0, 0]", two, "invalid length 3, expected fewer elements in array"},
      {"{}", two, "invalid type: map, expected an array of length 2"},
      {"[1, \"x\"]", two, "invalid type: string \"x\", expected f32"},
      {"[1, 2, 3, 4]", four, "ok"},
      {"[1, 2, 3]", four, "invalid length 3, expected an array of length 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(tree(c.text)), c.result) << c.text;
  // The table sees only "ok", so the numbers are checked here: an integer is accepted for a float,
  // and 1 and 1.0 give the same result.
  EXPECT_EQ(*read_f32(tree("3")), 3.0f);
  EXPECT_EQ(*read_f32(tree("1.0")), *read_f32(tree("1")));
}

// An enumeration without payload can be a bare name or a map with that name as its single key and
// null as its value. The result is the position of the name in the list passed in.
TEST(JsonRead, EnumerationForms) {
  auto kind = [](std::string_view text) { return error_of(read_unit_enum(tree(text), kMediaKindNames)); };
  EXPECT_EQ(*read_unit_enum(tree(R"({"still": null})"), kMediaKindNames), 1u);
  EXPECT_EQ(*read_unit_enum(tree(R"("timed")"), kMediaKindNames), 0u);
  // The payload has to be null; a number is refused even when it equals the index of the variant,
  // as 1 does for `still`.
  EXPECT_EQ(kind(R"({"still": 0})"), "invalid type: integer `0`, expected unit");
  EXPECT_EQ(kind(R"({"still": 1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(kind("{}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(kind(R"({"timed": null, "still": null})"), "invalid value: map, expected map with a single key");
  // Names match by case, so "Still" is as unknown as "clip".
  EXPECT_EQ(kind(R"("Still")"), "unknown variant `Still`, expected `timed` or `still`");
  EXPECT_EQ(kind(R"("clip")"), "unknown variant `clip`, expected `timed` or `still`");
  EXPECT_EQ(kind("1"), "invalid type: integer `1`, expected string or map");
  // The wording follows the number of names: two are joined by "or", three or more are listed
  // after "one of".
  EXPECT_EQ(error_of(read_unit_enum(tree(R"("video")"), kTrackKindNames)),
            "unknown variant `video`, expected `Video` or `Audio`");
  EXPECT_EQ(error_of(read_unit_enum(tree(R"("linear")"), kInterpolationNames)),
            "unknown variant `linear`, expected one of `Hold`, `Linear`, `EaseInOut`");
  EXPECT_EQ(error_of(read_unit_enum(tree(R"("Middle")"), kAnchorNames)),
            "unknown variant `Middle`, expected one of `TopLeft`, `TopCenter`, `TopRight`, `CenterLeft`, `Center`, "
            "`CenterRight`, `BottomLeft`, `BottomCenter`, `BottomRight`");
  // A single name stands alone, without "one of"; the name lists used above all hold more than
  // one, so this form is asked for directly.
  const std::string_view one[] = {"only"};
  EXPECT_EQ(variant_list(one), "`only`");

  // Decodes in two steps: read_variant finds the name, then the payload is checked by the kind of
  // variant. Index 0 is "file", which takes no payload, and "builtin" needs a map. The tree stays
  // in a local so that it outlives the variant read from it.
  auto origin = [](std::string_view text) -> std::string {
    auto v = tree(text);
    auto variant = read_variant(v, kMediaOriginNames);
    if (!variant) return variant.error().message();
    if (variant->index == 0) {
      auto e = expect_unit_variant(*variant);
      // Here a held value means failure, since expect_unit_variant returns an error or nothing,
      // unlike the results that hold a value on success.
      return e ? e->message() : "ok";
    }
    return error_of(struct_variant_payload(*variant));
  };
  // A bare name has no payload at all, so it is reported as a unit variant rather than as a wrong
  // type of payload.
  EXPECT_EQ(origin(R"("builtin")"), "invalid type: unit variant, expected struct variant");
  EXPECT_EQ(origin(R"({"builtin": []})"), "invalid type: sequence, expected struct variant");
  EXPECT_EQ(origin(R"({"builtin": {"asset_id": "x"}})"), "ok");
  EXPECT_EQ(origin(R"("file")"), "ok");
}

TEST(JsonRead, RecordKeysDuplicatesAndMissingFields) {
  EXPECT_EQ(ClipWireField::from_key("fill_frame"), 15u);
  EXPECT_EQ(ClipWireField::from_key("fill_mode"), 15u);
  // Keys match byte for byte: neither a change of case nor a trailing space is forgiven, so
  // neither text gets index 0, which belongs to "id".
  EXPECT_EQ(ClipWireField::from_key("ID"), ClipWireField::other);
  EXPECT_EQ(ClipWireField::from_key("id "), 19u);
  EXPECT_EQ(MarkerField::from_key("comment"), 4u);
  EXPECT_EQ(EffectField::from_key("params"), 4u);
  EXPECT_EQ(ProjectSettingsReprField::from_key("export_gif_loop"), 9u);
  EXPECT_EQ(CaptionStyleField::other, 11u);
  // The field names give the keys, a keyword's name with an underscore.
  EXPECT_EQ(ClipWireField::keys[ClipWireField::src_in], "src_in");
  EXPECT_EQ(ClipWireField::from_key("fill_frame"), ClipWireField::fill_mode);
  EXPECT_EQ(ProjectSettingsReprField::keys[ProjectSettingsReprField::export_], "export");
  // The underscore exists only in the C++ name; a file that contains "export_" has an unknown key.
  EXPECT_EQ(ProjectSettingsReprField::from_key("export_"), ProjectSettingsReprField::other);

  // Runs the reader the way a record decoder does and returns the field indices in the order met,
  // or the first error. The values are never taken, so next() has to pass over an unread one by
  // itself.
  auto read_clip_keys = [](const Value& object) -> std::string {
    RecordReader fields(object, ClipWireField::keys, ClipWireField::aliases);
    std::string order;
    while (true) {
      auto f = fields.next();
      if (!f) return f.error().message();
      if (*f == RecordReader::kEnd) break;
      order += std::to_string(*f) + " ";
    }
    // Required fields can be checked only after kEnd, when the keys that occurred are known. Index
    // 0 is `id` and 5 is `gain`; with both absent the first one listed is reported.
    if (auto e = fields.require({0, 5})) return e->message();
    return order;
  };
  // The tree meets "fill_frame" first, so a clip with both names `fill_mode`.
  EXPECT_EQ(read_clip_keys(tree(R"({"fill_mode": 1, "fill_frame": 2, "id": "a", "gain": 1})")),
            "duplicate field `fill_mode`");
  // The tree holds its keys in byte order: "ID", "fill_frame", "gain", "id". The unknown "ID" is
  // skipped without being returned, which leaves 15, 5 and 0.
  EXPECT_EQ(read_clip_keys(tree(R"({"fill_frame": 2, "id": "a", "gain": 1, "ID": 4})")), "15 5 0 ");
  EXPECT_EQ(read_clip_keys(tree(R"({"speed": 1})")), "missing field `id`");
  EXPECT_EQ(read_clip_keys(tree(R"({"id": "a"})")), "missing field `gain`");
  // In file order a key met twice is refused, with the position after the key.
  EXPECT_EQ(read_clip_keys(*parse_in_file_order(R"({"id": "a", "gain": 1, "id": "b"})")),
            "duplicate field `id` at line 1 column 27");
  // Column 27 is the closing quote of the second "id". Equal values do not excuse the repeat.
  EXPECT_EQ(read_clip_keys(*parse_in_file_order(R"({"id": "a", "gain": 1, "id": "a"})")),
            "duplicate field `id` at line 1 column 27");
  // Column 12 is the closing brace, the first point at which the field is known to be absent.
  EXPECT_EQ(read_clip_keys(*parse_in_file_order("{\"speed\": 1}")), "missing field `id` at line 1 column 12");
}

TEST(JsonRead, ArrayLengths) {
  std::string twenty = "[0";
  for (int i = 1; i < 20; ++i) twenty += ",0";
  const Value long_clip = tree(twenty + "]");
  ArrayReader elements(long_clip, "struct ClipWire with 19 elements");
  // Takes 19 of the 20 elements, leaving one for finish() to object to. The message gives the full
  // length, 20, not the number left over.
  for (int i = 0; i < 19; ++i) ASSERT_NE(elements.next(), nullptr);
  EXPECT_EQ(elements.finish()->message(), "invalid length 20, expected fewer elements in array");
  // The caller supplies the count it got to, and the reader adds the expectation it was
  // constructed with.
  EXPECT_EQ(elements.too_short(3).message(), "invalid length 3, expected struct ClipWire with 19 elements");
  const Value text_road = *parse_in_file_order("[1,\n 2]");
  ArrayReader one(text_road, "struct X with 1 element");
  one.next();
  // With positions at hand, the surplus element is reported as trailing characters where it
  // starts: the 2 after one space on the second line.
  EXPECT_EQ(one.finish()->message(), "trailing characters at line 2 column 2");
}

TEST(JsonRead, PendingValuesAndBufferedContent) {
  const Value object = tree(R"({"a": 7, "b": 300, "c": null})");
  MemberCursor cursor(object);
  // next_key moves to a member, returns its field index and leaves the value pending for one of
  // the pending_ functions.
  ASSERT_EQ(Rgba8Field::next_key(cursor), 3u);  // "a"
  EXPECT_EQ(*pending_json_value_as_u8(cursor), 7u);
  // A pending value can be taken once; the first call used up the 7.
  EXPECT_EQ(error_of(pending_json_value_as_u8(cursor)), "value is missing");
  ASSERT_EQ(Rgba8Field::next_key(cursor), 2u);  // "b"
  EXPECT_EQ(error_of(pending_json_value_as_u8(cursor)), "invalid value: integer `300`, expected u8");
  ASSERT_EQ(Rgba8Field::next_key(cursor), Rgba8Field::other);
  // Null is a successful read of an empty optional, so the outer result holds a value and the
  // inner one does not.
  EXPECT_FALSE(pending_json_value_as_optional_text(cursor)->has_value());
  EXPECT_FALSE(Rgba8Field::next_key(cursor).has_value());

  // Buffered content has its own wording for surplus elements, unlike read_float2, while the
  // message for too few elements is the same.
  EXPECT_EQ(error_of(float2_from_buffered(tree("[1, 2, 3]"))), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(error_of(float4_from_buffered(tree("[1]"))), "invalid length 1, expected an array of length 4");
  // An empty map passes as the payload of a variant without data here.
  EXPECT_EQ(*unit_enum_from_buffered(tree(R"({"fast": {}})"), kGifQualityNames), 1u);
  EXPECT_EQ(error_of(unit_enum_from_buffered(tree(R"({"fast": 1})"), kGifQualityNames)),
            "invalid type: integer `1`, expected unit");
  // A variant may be given by index or by name, and both lead to the same number. With six names
  // the last valid index is 5, so 6 is refused as a value and true as a type.
  EXPECT_EQ(*variant_identifier_from_buffered(tree("5"), kEffectValueKindNames), 5u);
  EXPECT_EQ(*variant_identifier_from_buffered(tree(R"("Vec2")"), kEffectValueKindNames), 5u);
  EXPECT_EQ(error_of(variant_identifier_from_buffered(tree("6"), kEffectValueKindNames)),
            "invalid value: integer `6`, expected variant index 0 <= i < 6");
  EXPECT_EQ(error_of(variant_identifier_from_buffered(tree("true"), kEffectValueKindNames)),
            "invalid type: boolean `true`, expected variant identifier");
}

}  // namespace
}  // namespace quarn::core::json
