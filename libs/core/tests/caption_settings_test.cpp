/*
 * Checks how caption settings and lists of named presets turn into JSON text and back, including
 * the exact wording of the errors. A record is written with pretty or compact and read by
 * from_json_value from a tree or from text in file order. The two roads accept the same records
 * but differ on repeated keys, on surplus array elements and on whether an error carries a
 * position. Preset lists are read from text directly and are as strict as the file-order road. The
 * tests share only the two sample records, kDefaultCompact and full_settings, so they can run in
 * any order.
 */
#include "quarn/core/document/caption_settings.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records_test_support.hpp"

namespace quarn::core {
namespace {

using testing::compact;
using testing::in_file_order;
using testing::message_of;
using testing::pretty;
using testing::tree;

// An input and the message expected for it. The tables compare the whole message, position
// included, so a change of wording in the reader shows up here.
struct Case {
  const char* text;
  const char* message;
};

// The default record's written form, key by key (compact to keep it on a few lines).
constexpr const char* kDefaultCompact =
    R"({"enabled":false,"layout":{"grouping":{"mode":"words","per_page":3},"gap_threshold":{"num":3,"den":5},)"
    R"("min_page":{"num":3,"den":10},"max_page":{"num":5,"den":2},"break_on_punctuation":true},)"
    R"("style":{"font_size_pct":0.07,"fill":{"r":255,"g":255,"b":255,"a":255},"outline_px":6.0,)"
    R"("outline_color":{"r":0,"g":0,"b":0,"a":255},"anchor":"BottomCenter","y_position_pct":0.22,)"
    R"("max_width_pct":0.86,"tracking":0.0,"emphasis":{"kind":"color_and_scale",)"
    R"("color":{"r":255,"g":214,"b":10,"a":255},"factor":1.15}}})";

// Differs from the default in most fields, so that a field lost on the way shows up as a
// difference. RoundTripsOnBothRoads spells out the same record as an array, which has to be
// changed along with this one.
CaptionSettings full_settings() {
  CaptionSettings s;
  s.enabled = true;
  s.layout.grouping = Grouping{Grouping::Lines{2, 32}};
  s.layout.gap_threshold = Time{7, 10};
  s.layout.min_page = Time{2, 4};  // kept as written
  s.layout.break_on_punctuation = false;
  // The quotes in the path make the writer escape them and the reader undo it.
  s.style.font_path = "fonts/Inter \"Bold\".ttf";
  s.style.font_size_pct = 0.055f;
  s.style.background = CaptionBackground{Rgba8{10, 20, 30, 128}, 0.0125f};
  s.style.anchor = Anchor::TopLeft;
  s.style.tracking = -0.02f;
  s.style.emphasis = Emphasis{Emphasis::Scale{1.3f}};
  return s;
}

TEST(CaptionSettings, DefaultRecordAndItsWrittenForm) {
  const CaptionSettings d = CaptionSettings::create_default();
  EXPECT_FALSE(d.enabled);
  EXPECT_EQ(d.layout.grouping, Grouping{Grouping::Words{3}});
  // Ties the limits to milliseconds: 600/1000 is the 3/5 that the written form holds.
  EXPECT_EQ(d.layout.gap_threshold, Time::create(600, 1000));
  EXPECT_EQ(d.layout.min_page, Time::create(300, 1000));
  EXPECT_EQ(d.layout.max_page, Time::create(2500, 1000));
  EXPECT_EQ(compact(d), kDefaultCompact);
  // Pretty, two-space indented like every file of the program.
  EXPECT_EQ(pretty(d.layout.grouping), "{\n  \"mode\": \"words\",\n  \"per_page\": 3\n}");
  EXPECT_EQ(pretty(Emphasis{Emphasis::None{}}), "{\n  \"kind\": \"none\"\n}");
}

TEST(CaptionSettings, OptionalStyleKeysPlacement) {
  CaptionStyle s;
  const std::string without = pretty(s);
  // rfind with position 0 can match only at the beginning, so this tests for a prefix, which shows
  // that no font_path comes before font_size_pct.
  EXPECT_EQ(without.rfind("{\n  \"font_size_pct\"", 0), 0u);
  EXPECT_EQ(without.find("background"), std::string::npos);
  s.font_path = "a.ttf";
  // A background of default values is still a background, so its key has to be written.
  s.background = CaptionBackground{};
  const std::string with = pretty(s);
  EXPECT_EQ(with.rfind("{\n  \"font_path\": \"a.ttf\"", 0), 0u);
  // Optional keys have a fixed place in the record and aren't added at its end: background goes
  // between outline_color and anchor.
  EXPECT_LT(with.find("\"outline_color\""), with.find("\"background\""));
  EXPECT_LT(with.find("\"background\""), with.find("\"anchor\""));
}

TEST(CaptionSettings, RoundTripsOnBothRoads) {
  std::vector<CaptionSettings> all = {CaptionSettings::create_default(), full_settings()};
  // Together with the default's color_and_scale and the scale in full_settings, these two cover
  // the four kinds of emphasis.
  for (auto e : {Emphasis{Emphasis::None{}}, Emphasis{Emphasis::Color{Rgba8{1, 2, 3, 4}}}}) {
    CaptionSettings s = full_settings();
    s.style.emphasis = e;
    all.push_back(s);
  }
  for (const CaptionSettings& s : all) {
    const std::string text = pretty(s);
    // The same text goes down both roads, and each must give back a record equal to the one
    // written.
    auto a = CaptionSettings::from_json_value(tree(text));
    ASSERT_TRUE(a) << text << a.error().message();
    EXPECT_EQ(*a, s);
    auto b = CaptionSettings::from_json_value(in_file_order(text));
    ASSERT_TRUE(b) << text << b.error().message();
    EXPECT_EQ(*b, s);
  }
  // Positional forms of every record, tagged ones included.
  auto arr = CaptionSettings::from_json_value(tree(
      R"([true, [["lines", 2, 32], [7, 10], [2, 4], [5, 2], false],
          ["fonts/Inter \"Bold\".ttf", 0.055, [255, 255, 255, 255], 6, [0, 0, 0, 255],
           [[10, 20, 30, 128], 0.0125], "TopLeft", 0.22, 0.86, -0.02, ["scale", 1.3]]])"));
  ASSERT_TRUE(arr) << arr.error().message();
  // The array has no keys, so it must also spell out the values full_settings leaves at their
  // defaults, such as [5, 2] for max_page. The outline is given as the integer 6, which a float
  // field accepts.
  EXPECT_EQ(*arr, full_settings());
}

// JSON has no way to write NaN or infinity. NaN comes back as 0 and an infinity as the largest
// finite float of its sign, so the record changes but the saved text can still be read.
TEST(CaptionSettings, NonFiniteFloatsStayReadable) {
  CaptionSettings s;
  s.style.tracking = std::numeric_limits<float>::quiet_NaN();
  s.style.outline_px = -std::numeric_limits<float>::infinity();
  s.style.emphasis = Emphasis{Emphasis::Scale{std::numeric_limits<float>::infinity()}};
  auto back = CaptionSettings::from_json_value(tree(pretty(s)));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->style.tracking, 0.0f);
  EXPECT_EQ(back->style.outline_px, -std::numeric_limits<float>::max());
  EXPECT_EQ(back->style.emphasis, Emphasis{Emphasis::Scale{std::numeric_limits<float>::max()}});
}

// A factor past the float range is stored as the largest finite float, so the text a
// save writes reads back as the same record.
TEST(CaptionSettings, OutOfRangeNumbersRoundTripAsStored) {
  std::string text = kDefaultCompact;
  const std::string factor = "\"factor\":1.15";
  // 1e56 fits a double but is far above the largest float, about 3.4e38.
  text.replace(text.find(factor), factor.size(), "\"factor\":1e56");
  auto first = CaptionSettings::from_json_value(tree(text));
  ASSERT_TRUE(first) << first.error().message();
  // The default emphasis is color_and_scale, so the pointer must be set; the ASSERT keeps the next
  // line from reading through null.
  const auto* emphasis = std::get_if<Emphasis::ColorAndScale>(&first->style.emphasis.kind);
  ASSERT_NE(emphasis, nullptr);
  EXPECT_EQ(emphasis->factor, std::numeric_limits<float>::max());
  auto second = CaptionSettings::from_json_value(tree(compact(*first)));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second, *first);
  // After the first read the text no longer changes, so repeated loads and saves don't drift.
  EXPECT_EQ(compact(*second), compact(*first));
}

TEST(CaptionSettings, Presets) {
  std::vector<NamedStyle> presets = {{"Default", CaptionSettings::create_default()}, {"Loud", full_settings()}};
  const std::string file = NamedStyle::list_to_json(presets);
  EXPECT_EQ(file.rfind("[\n  {\n    \"name\": \"Default\",\n    \"settings\": {\n      \"enabled\": false", 0), 0u);
  auto back = NamedStyle::list_read_json_array(file);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, presets);
  // Whitespace inside and after the list is allowed, unlike other text after it, which the first
  // refusal below covers.
  EXPECT_EQ(NamedStyle::list_read_json_array(" [ ] \n")->size(), 0u);
  // The preset is an array of name and settings while the settings inside are still an object, so
  // the two forms can be mixed from level to level.
  auto positional = NamedStyle::list_read_json_array(std::string("[[\"P\", ") + kDefaultCompact + "]]");
  ASSERT_TRUE(positional) << positional.error().message();
  EXPECT_EQ((*positional)[0].name, "P");

  // Positions show how far the reader got. Settings of the wrong type fail at column 15, on the
  // value itself and before the name is read. The repeated name fails at column 21, the end of the
  // second key, without looking at its value.
  const std::vector<Case> refusals = {
      {"[] x", "trailing characters at line 1 column 4"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 2"},
      {R"([{"name": "x"}])", "missing field `settings` at line 1 column 14"},
      {R"([{"settings": 1, "name": "x"}])",
       "invalid type: integer `1`, expected struct CaptionSettings at line 1 column 15"},
      {R"([["x"]])", "invalid length 1, expected struct NamedStyle with 2 elements at line 1 column 6"},
      {R"([{"name": "a", "name": "b"}])", "duplicate field `name` at line 1 column 21"},
  };
  for (const Case& c : refusals) {
    auto r = NamedStyle::list_read_json_array(c.text);
    // Success is turned into "ok", so a text that is wrongly accepted fails as a plain mismatch
    // instead of asking a good result for its error.
    EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.message) << c.text;
  }
  // A key repeated inside a preset's settings: refused in the presets file, the later
  // value kept in a project file.
  std::string twice = kDefaultCompact;
  // Index 1 is just after the opening brace, so the inserted true comes before the record's own
  // false.
  twice.insert(1, R"("enabled":true,)");
  auto dup = NamedStyle::list_read_json_array("[{\"name\": \"d\", \"settings\": " + twice + "}]");
  ASSERT_FALSE(dup);
  // detail holds the message without the position, which is checked separately through position.
  EXPECT_EQ(dup.error().detail, "duplicate field `enabled`");
  EXPECT_TRUE(dup.error().position.known());
  auto tree_dup = CaptionSettings::from_json_value(tree(twice));
  ASSERT_TRUE(tree_dup);
  // The later value wins on the tree road: false, from the original text.
  EXPECT_FALSE(tree_dup->enabled);
  // A repeated tag is refused in the presets file only.
  EXPECT_EQ(
      message_of(Grouping::from_json_value(in_file_order(R"({"mode": "words", "mode": "lines", "per_page": 1})"))),
      "duplicate field `mode`");
  // Here the later tag, words, wins, and per_page fits it.
  EXPECT_EQ(*Grouping::from_json_value(tree(R"({"mode": "lines", "mode": "words", "per_page": 1})")),
            Grouping{Grouping::Words{1}});
}

TEST(CaptionSettings, PresetValuesOfUnknownKeysNeedOnlyBeWellFormed) {
  // 300 arrays inside one another, which are well-formed but deeply nested. Under an unknown key
  // the reader has to get past them without giving up.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  std::string settings = kDefaultCompact;
  // The note is a lone low surrogate, an escape that is valid in form but names no character. The
  // raw string passes it on as six characters, so it is the reader that has to deal with it.
  settings.insert(1, R"("later": )" + deep + R"(, "note": "\uDC00",)");
  const std::string file = R"([{"name": "P", "extra": )" + deep + R"(, "settings": )" + settings + "}]";
  auto read = NamedStyle::list_read_json_array(file);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].name, "P");
  EXPECT_EQ((*read)[0].settings, CaptionSettings::create_default());

  // The same values are refused where they count: as a name, as a whole record, and the lone
  // surrogate as the name's text.
  for (const std::string& refused :
       {R"([{"name": )" + deep + "}]", "[" + deep + "]", std::string(R"([{"name": "\uDC00"}])")}) {
    EXPECT_FALSE(NamedStyle::list_read_json_array(refused)) << refused.substr(0, 30);
  }
}

TEST(CaptionSettings, MissingKeysAndDefaults) {
  // The anchor is given as an object with one key and a null value, which reads the same as the
  // plain string. The integer 5 is taken as a float and isn't limited to any range, and the
  // unknown key extra is passed over.
  auto style = CaptionStyle::from_json_value(tree(
      R"({"font_size_pct": 5, "fill": [1, 2, 3, 4], "outline_px": 0, "outline_color": [0, 0, 0, 0],
          "anchor": {"Center": null}, "y_position_pct": 0.1, "emphasis": {"kind": "none"}, "extra": [1, {}]})"));
  ASSERT_TRUE(style) << style.error().message();
  EXPECT_FALSE(style->font_path);
  EXPECT_FALSE(style->background);
  // Width and tracking are absent from the text and take their defaults, while a missing font or
  // background reads as none.
  EXPECT_EQ(style->max_width_pct, 0.86f);
  EXPECT_EQ(style->tracking, 0.0f);
  EXPECT_EQ(style->font_size_pct, 5.0f);
  EXPECT_EQ(style->anchor, Anchor::Center);
  auto nulls = CaptionStyle::from_json_value(tree(
      R"({"font_path": null, "background": null, "font_size_pct": 1, "fill": [1, 2, 3, 4], "outline_px": 0,
          "outline_color": [0, 0, 0, 0], "anchor": "Center", "y_position_pct": 0.1, "emphasis": ["none"]})"));
  ASSERT_TRUE(nulls) << nulls.error().message();
  EXPECT_FALSE(nulls->font_path);

  // Missing fields are reported only after the keys present have been read. The second text also
  // has no layout, yet the error is about the wrong type of style.
  const std::vector<Case> cases = {
      {R"({})", "missing field `enabled`"},
      {R"({"enabled": true, "style": 1})", "invalid type: integer `1`, expected struct CaptionStyle"},
      {R"(null)", "invalid type: null, expected struct CaptionSettings"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_of(CaptionSettings::from_json_value(tree(c.text))), c.message) << c.text;
  // An empty object reports the first required field of the record. For the style that is the
  // second field, since font_path is optional.
  EXPECT_EQ(message_of(CaptionLayout::from_json_value(tree("{}"))), "missing field `grouping`");
  EXPECT_EQ(message_of(CaptionStyle::from_json_value(tree("{}"))), "missing field `font_size_pct`");
  EXPECT_EQ(message_of(CaptionBackground::from_json_value(tree(R"({"color": [0, 0, 0, 0]})"))),
            "missing field `padding_pct`");

  // The layout reads with an extra key; per_page must be a u32.
  EXPECT_TRUE(CaptionLayout::from_json_value(tree(
      R"({"grouping": {"mode": "words", "per_page": 0}, "gap_threshold": [1, 2], "min_page": [9, 1],
          "max_page": [1, 1], "break_on_punctuation": true, "note": "x"})")));
  // Zero words per page is accepted above, but a fraction is refused rather than rounded.
  EXPECT_EQ(message_of(Grouping::from_json_value(tree(R"({"mode": "words", "per_page": 2.5})"))),
            "invalid type: floating point `2.5`, expected u32");
  // Floats refuse null.
  EXPECT_EQ(message_of(CaptionBackground::from_json_value(tree(R"({"color": [0, 0, 0, 0], "padding_pct": null})"))),
            "invalid type: null, expected f32");
}

TEST(CaptionSettings, PositionalStyleLengths) {
  // Optional fields at the end of a short array take their absent values, so only the
  // positions of required fields fail.
  const std::string fields[] = {"null",           "0.07", "[255, 255, 255, 255]", "6",
                                "[0, 0, 0, 255]", "null", "\"BottomCenter\"",     "0.22",
                                "0.86",           "0.0",  "{\"kind\": \"none\"}"};
  // Indexed by the number of elements given; the value is the length named in the message, which
  // is the index of the first required field not reached. With 5 elements the optional background
  // at index 5 is passed over and anchor at 6 fails, so the message says 6. With 8, width and
  // tracking are passed over and emphasis fails at 10.
  const std::size_t expected_position[] = {1, 1, 2, 3, 4, 6, 6, 7, 10, 10, 10};
  // The table has entries for 0 to 10 only; 11 is the full array, which takes the success branch
  // and never looks there.
  for (std::size_t n = 0; n <= 11; ++n) {
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i) text += (i ? ", " : "") + fields[i];
    text += "]";
    auto r = CaptionStyle::from_json_value(tree(text));
    if (n == 11) {
      // The message after << is evaluated only when the check fails, so the error isn't asked for
      // on success.
      EXPECT_TRUE(r) << r.error().message();
    } else {
      EXPECT_EQ(message_of(r), "invalid length " + std::to_string(expected_position[n]) +
                                   ", expected struct CaptionStyle with 11 elements")
          << text;
    }
  }
  EXPECT_EQ(
      message_of(CaptionStyle::from_json_value(tree(
          "[null, 0.07, [255, 255, 255, 255], 6, [0, 0, 0, 255], null, \"Center\", 0.2, 0.8, 0.0, [\"none\"], 1]"))),
      "invalid length 12, expected fewer elements in array");
  // The same 12 elements fail on both roads with different messages: the tree knows the full
  // length, while the file-order reader takes its 11 elements and finds something left over.
  auto text_road = CaptionStyle::from_json_value(in_file_order(
      "[null, 0.07, [255, 255, 255, 255], 6, [0, 0, 0, 255], null, \"Center\", 0.2, 0.8, 0.0, [\"none\"], 1]"));
  ASSERT_FALSE(text_road);
  EXPECT_EQ(text_road.error().detail, "trailing characters");
}

TEST(CaptionTagged, GroupingAndEmphasisForms) {
  // Each text is read on both roads. The tag may come after the fields it decides, and keys that
  // belong to another variant are ignored, as max_cols is for words.
  struct Ok {
    const char* text;
    Grouping expected;
  };
  const std::vector<Ok> groupings = {
      {R"({"per_page": 3, "mode": "words"})", Grouping{Grouping::Words{3}}},
      {R"({"mode": "words", "per_page": 3, "max_cols": 40})", Grouping{Grouping::Words{3}}},
      {R"(["lines", 2, 30])", Grouping{Grouping::Lines{2, 30}}},
      {R"({"max_cols": 30, "mode": "lines", "max_lines": 2})", Grouping{Grouping::Lines{2, 30}}},
  };
  for (const Ok& c : groupings) {
    auto g = Grouping::from_json_value(tree(c.text));
    ASSERT_TRUE(g) << c.text << ": " << g.error().message();
    EXPECT_EQ(*g, c.expected) << c.text;
    EXPECT_EQ(*Grouping::from_json_value(in_file_order(c.text)), c.expected) << c.text;
  }
  // The color belongs to another kind, so it is dropped instead of being refused.
  EXPECT_EQ(*Emphasis::from_json_value(tree(R"({"kind": "none", "color": {"r": 1, "g": 2, "b": 3, "a": 4}})")),
            Emphasis{Emphasis::None{}});
  EXPECT_EQ(*Emphasis::from_json_value(tree(R"(["none"])")), Emphasis{Emphasis::None{}});
  EXPECT_EQ(*Emphasis::from_json_value(tree(R"({"kind": "scale", "factor": 2})")), Emphasis{Emphasis::Scale{2.0f}});
  // A default-built Emphasis is color_and_scale with this color and factor, which is why it can
  // stand as the expected value here and below.
  EXPECT_EQ(*Emphasis::from_json_value(tree(R"(["color_and_scale", [255, 214, 10, 255], 1.15])")), Emphasis{});
  EXPECT_EQ(
      *Emphasis::from_json_value(tree(
          R"({"color": {"a": 255, "r": 255, "g": 214, "b": 10, "z": 5}, "factor": 1.15, "kind": "color_and_scale"})")),
      Emphasis{});

  // Lengths in these messages leave out the tag: ["lines", 2] has length 1. An array that is too
  // short names the variant it was meant for, and one that is too long gives only the expected
  // count.
  const std::vector<Case> grouping_errors = {
      {R"({"mode": "Words", "per_page": 3})", "unknown variant `Words`, expected `words` or `lines`"},
      {R"({"per_page": 3})", "missing field `mode`"},
      {R"([])", "missing field `mode`"},
      {R"("words")", "invalid type: string \"words\", expected internally tagged enum Grouping"},
      {R"(3)", "invalid type: integer `3`, expected internally tagged enum Grouping"},
      {R"(null)", "invalid type: null, expected internally tagged enum Grouping"},
      {R"(["lines", 2])", "invalid length 1, expected struct variant Grouping::Lines with 2 elements"},
      {R"(["lines", 2, 30, 1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["words", 2, 30])", "invalid length 2, expected 1 element in sequence"},
      {R"(["words"])", "invalid length 0, expected struct variant Grouping::Words with 1 element"},
      {R"({"mode": "words", "per_page": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"mode": "lines", "max_lines": 2})", "missing field `max_cols`"},
  };
  for (const Case& c : grouping_errors) {
    EXPECT_EQ(message_of(Grouping::from_json_value(tree(c.text))), c.message) << c.text;
  }
  // Elements are checked in order before the length is: [1, 2, 3, 256, 5] fails on 256, which
  // doesn't fit in a u8, and not on having five entries. The tag "none" takes no values, so even
  // one after it is refused.
  const std::vector<Case> emphasis_errors = {
      {R"(["none", 1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind": "color_and_scale", "factor": 1.15})", "missing field `color`"},
      {R"({"kind": "bold"})", "unknown variant `bold`, expected one of `none`, `color`, `scale`, `color_and_scale`"},
      {R"({"kind": "scale", "factor": "2"})", "invalid type: string \"2\", expected f32"},
      {R"({"kind": "color", "color": [1, 2, 3]})", "invalid length 3, expected struct Rgba8 with 4 elements"},
      {R"({"kind": "color", "color": [1, 2, 3, 4, 5]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"kind": "color", "color": [1, 2, 3, 256, 5]})", "invalid value: integer `256`, expected u8"},
      {R"({"kind": "color", "color": {"g": 1}})", "missing field `r`"},
      {R"({"kind": "color", "color": "red"})", "invalid type: string \"red\", expected struct Rgba8"},
      {R"(["color"])", "invalid length 0, expected struct variant Emphasis::Color with 1 element"},
      {R"(["color_and_scale", [1, 2, 3, 4]])",
       "invalid length 1, expected struct variant Emphasis::ColorAndScale with 2 elements"},
  };
  for (const Case& c : emphasis_errors) {
    EXPECT_EQ(message_of(Emphasis::from_json_value(tree(c.text))), c.message) << c.text;
  }
  // In file order, errors carry the place where the record was read.
  auto r = Grouping::from_json_value(in_file_order("{\"mode\": \"words\",\n \"per_page\": true}"));
  ASSERT_FALSE(r);
  // On the second line true takes columns 14 to 17 and column 18 is the closing brace, so the
  // position marks the end of the record and not the faulty value.
  EXPECT_EQ(r.error().message(), "invalid type: boolean `true`, expected u32 at line 2 column 18");
}

}  // namespace
}  // namespace quarn::core
