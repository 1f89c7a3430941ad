/*
 * Tests the JSON parser through its two entry points. parse_value_tree gives objects sorted by key
 * bytes with repeated keys merged, while parse_in_file_order keeps members as written, along with
 * their positions, and can be told which keys will be read. Faults must give the same text and
 * place on both. Further tests cover the nesting limit, the skipping of unread values, numbers and
 * strings, and the last one compares random documents with nlohmann::json.
 */
#include <array>
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quarn/core/json/reader.hpp"

namespace quarn::core::json {
namespace {

// Lines start at 1, and the column counts the bytes taken on that line, so empty input stands at
// column 0. At the end of the input the column is that of the last byte: `[1, 2` gives 5. Bad
// UTF-8 in a string is reported at the closing quote, so the three bad bytes of the `\xed\xa0\x80`
// case give column 5.
struct ParseCase {
  std::string text;
  std::string message;
  std::uint32_t line;
  std::uint32_t column;
};

// Every parse message, each with the place where the reader stood.
const ParseCase kParseCases[] = {
    {"[1, 2", "EOF while parsing a list", 1, 5},
    {"[", "EOF while parsing a list", 1, 1},
    {"{\"a\": 1", "EOF while parsing an object", 1, 7},
    {"{", "EOF while parsing an object", 1, 1},
    {"{\"a\"", "EOF while parsing an object", 1, 4},
    {"\"abc", "EOF while parsing a string", 1, 4},
    {"\"ab\\", "EOF while parsing a string", 1, 4},
    {"\"\\u12", "EOF while parsing a string", 1, 5},
    {"\"\\uD800", "EOF while parsing a string", 1, 7},
    {"", "EOF while parsing a value", 1, 0},
    {"   ", "EOF while parsing a value", 1, 3},
    {"[1,", "EOF while parsing a value", 1, 3},
    {"{\"a\":", "EOF while parsing a value", 1, 5},
    {"{\"a\":1,", "EOF while parsing a value", 1, 7},
    {"nul", "EOF while parsing a value", 1, 3},
    {"1.", "EOF while parsing a value", 1, 2},
    {"{\"a\" 1}", "expected `:`", 1, 6},
    {"[1 2]", "expected `,` or `]`", 1, 4},
    {"{\"a\": 1 \"b\": 2}", "expected `,` or `}`", 1, 9},
    {"nulx", "expected ident", 1, 4},
    {"tru", "EOF while parsing a value", 1, 3},
    {"trUe", "expected ident", 1, 3},
    {"fals", "EOF while parsing a value", 1, 4},
    {"falsy", "expected ident", 1, 5},
    {"x", "expected value", 1, 1},
    {"[,1]", "expected value", 1, 2},
    {"+1", "expected value", 1, 1},
    {".5", "expected value", 1, 1},
    {"\"\\x\"", "invalid escape", 1, 3},
    {"\"\\uZ000\"", "invalid escape", 1, 4},
    {"01", "invalid number", 1, 2},
    {"-", "invalid number", 1, 1},
    {"-a", "invalid number", 1, 2},
    {"1.a", "invalid number", 1, 3},
    {"1e", "invalid number", 1, 2},
    {"1e+", "invalid number", 1, 3},
    {"1ea", "invalid number", 1, 3},
    {"1e400", "number out of range", 1, 5},
    {"[-1.5e309]", "number out of range", 1, 9},
    {"\"\xff\"", "invalid unicode code point", 1, 3},
    {"\"\xc0\x80\"", "invalid unicode code point", 1, 4},
    {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 5},
    {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
    {"{1: 2}", "key must be a string", 1, 2},
    {"{,}", "key must be a string", 1, 2},
    {"\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
    {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 13},
    {"\"\\uD800\"", "unexpected end of hex escape", 1, 8},
    {"\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9},
    {"[1,]", "trailing comma", 1, 4},
    {"{\"a\": 1,}", "trailing comma", 1, 9},
    {"{} {}", "trailing characters", 1, 4},
    {"1 2", "trailing characters", 1, 3},
    {"[1]x", "trailing characters", 1, 4},
    // A byte-order mark starts no value.
    {"\xEF\xBB\xBF{}", "expected value", 1, 1},
    // Lines count line feeds; the column restarts after each.
    {"[\n  1,\n  x]", "expected value", 3, 3},
    {"{\r\n\"a\":\r\n  [1,\r\n]}", "trailing comma", 4, 1},
};

TEST(JsonParse, EveryMessageWithItsPositionOnBothRoads) {
  for (const ParseCase& c : kParseCases) {
    // Both entry points have to agree on the message and the place, even though the values of a
    // tree carry no positions.
    for (const bool tree : {true, false}) {
      const auto r = tree ? parse_value_tree(c.text) : parse_in_file_order(c.text);
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().detail, c.message) << c.text;
      EXPECT_EQ(r.error().position, (Position{c.line, c.column})) << c.text;
    }
  }
  // detail holds the bare text; message() adds the line and column to it.
  const auto r = parse_value_tree("{} {}");
  EXPECT_EQ(r.error().message(), "trailing characters at line 1 column 4");
}

// Builds depth containers inside each other. Depth 2 gives `[[]]` or `{"k":{"k":0}}`; the
// innermost object needs the 0 because a key cannot stand without a value, while an array may be
// empty.
std::string nested(std::size_t depth, char open, char close) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += open == '[' ? "[" : "{\"k\":";
  s += open == '[' ? "" : "0";
  for (std::size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonParse, NestingUpTo127LevelsAndNoFurther) {
  for (const bool tree : {true, false}) {
    auto parse = [tree](const std::string& t) { return tree ? parse_value_tree(t) : parse_in_file_order(t); };
    EXPECT_TRUE(parse(nested(127, '[', ']')).has_value());
    EXPECT_TRUE(parse(nested(127, '{', '}')).has_value());
    // The 128th bracket is the one refused, and the error stands on it, at column 128.
    const auto arrays = parse(nested(128, '[', ']'));
    ASSERT_FALSE(arrays.has_value());
    EXPECT_EQ(arrays.error().detail, "recursion limit exceeded");
    EXPECT_EQ(arrays.error().position, (Position{1, 128}));
    const auto objects = parse(nested(128, '{', '}'));
    ASSERT_FALSE(objects.has_value());
    EXPECT_EQ(objects.error().detail, "recursion limit exceeded");
    // Deep input far past the limit is refused without exhausting the stack.
    const auto deep = parse(std::string(1'000'000, '['));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().detail, "recursion limit exceeded");
  }
  // Depth counts open containers, not all containers met.
  std::string siblings = "[";
  // Each sibling reaches level 101 with the outer array, below the limit, yet together they open
  // 100,000 arrays. A counter that was not lowered on closing would refuse this text.
  for (int i = 0; i < 1000; ++i) siblings += nested(100, '[', ']') + ",";
  siblings += "0]";
  EXPECT_TRUE(parse_value_tree(siblings).has_value());
}

// A reader that reads `known` from the outer object and `inner` one level down.
constexpr std::array<std::string_view, 2> kOuterKeys = {"known", "list"};
// Applies to the object under `known`, where only `x` is read.
constexpr std::array<std::string_view, 1> kInnerKeys = {"x"};
// One entry for each level, from the outside in: the first names the keys read in the outer
// object, the second those one level down.
constexpr std::array<ReadKeys, 2> kLevels = {ReadKeys(kOuterKeys), ReadKeys(kInnerKeys)};

TEST(JsonParse, ValuesOfUnreadKeysNeedOnlyBeWellFormed) {
  // Far deeper than the 127 levels allowed for values that are read, so this text passes only if
  // skipping is free of that limit.
  const std::string deep = nested(100'000, '[', ']');
  // Three values go unread here: `skip`, the inner `y`, and `s`. The last holds surrogate escapes
  // without a partner, which are refused in a string that is read.
  const std::string text = R"({"skip": )" + deep + R"(, "known": {"x": 1, "y": )" + nested(300, '{', '}') +
                           R"(}, "s": "\uD800 \uDC00x \uDBFF\u0041"})";
  const auto v = parse_in_file_order(text, kLevels);
  ASSERT_TRUE(v.has_value()) << v.error().message();
  // Unread members are not dropped. They keep their place and key, with null for a value, so
  // indexes still follow the file.
  ASSERT_EQ(v->as_object().size(), 3u);
  EXPECT_TRUE(v->as_object()[0].value.is_null());
  EXPECT_EQ(v->as_object()[1].value.as_object()[0].value.as_unsigned(), 1u);
  EXPECT_TRUE(v->as_object()[2].value.is_null());
  // A skipped value still has its position, that of its last byte. Here this is the closing quote,
  // one column before the final brace.
  EXPECT_EQ(v->as_object()[2].value.position(), (Position{1, static_cast<std::uint32_t>(text.size() - 1)}));

  // What is read keeps the limit and the escape rules.
  for (const std::string& refused :
       {R"({"known": )" + nested(300, '[', ']') + "}", R"({"list": [)" + nested(300, '{', '}') + "]}",
        std::string(R"({"known": {"x": "\uD800"}})")}) {
    // The second text shows that kInnerKeys does not reach the objects inside an array under
    // `list`: their key `k` is not named there, yet what lies below it is read and meets the
    // limit. The third is refused for the surrogate alone, since `x` is a read key.
    EXPECT_FALSE(parse_in_file_order(refused, kLevels).has_value()) << refused.substr(0, 40);
  }
}

// `s` is not among the outer keys, so the second parse skips its value where the first one builds
// it. Skipping still checks brackets, commas, literals, number ranges, control characters, UTF-8
// and the hex digits of escapes.
TEST(JsonParse, FaultsInsideSkippedValuesReadAsWithoutSkipping) {
  const char* faults[] = {
      R"({"s": [1, 2)",
      R"({"s": [1 2]})",
      R"({"s": [1,]})",
      R"({"s": [,]})",
      R"({"s": {"a" 1}})",
      R"({"s": {"a": 1,}})",
      R"({"s": {"a": 1 "b"}})",
      R"({"s": {1: 2}})",
      R"({"s": {"a":)",
      R"({"s": {"a")",
      R"({"s": {)",
      R"({"s": {"a": 1,)",
      R"({"s": [nul]})",
      R"({"s": [tru)",
      R"({"s": [01]})",
      R"({"s": [-]})",
      R"({"s": [1.]})",
      R"({"s": [1e+]})",
      R"({"s": [1e999]})",
      R"({"s": ["a)",
      R"({"s": ["\q"]})",
      R"({"s": ["\u12G4"]})",
      R"({"s": ["\u12)",
      "{\"s\": [\"\x01\"]}",
      "{\"s\": [\"\xff\"]}",
      R"({"s": [1]] })",
      R"({"s": })",
      "{\"s\": [1]}\n x",
      "{\"s\": [1,\n\n 2,\n ]}",
      R"({"s": [[], {}, [[{"a": [true, false, null, "x", -0.5e3]}]]], "t": 1 ])",
  };
  for (const char* text : faults) {
    const auto plain = parse_in_file_order(text);
    const auto skipping = parse_in_file_order(text, kLevels);
    ASSERT_FALSE(plain.has_value()) << text;
    ASSERT_FALSE(skipping.has_value()) << text;
    // message() includes the line and column, so this one comparison covers the place as well as
    // the text.
    EXPECT_EQ(skipping.error().message(), plain.error().message()) << text;
  }
}

TEST(JsonParse, TreeObjectsKeepTheLastOfRepeatedKeysOrderedByBytes) {
  // Six members are written and five remain, since the later `a` replaces the first. Capitals sort
  // before small letters by byte, which puts `Zeta` first, and `fill_frame` comes before
  // `fill_mode` because f is below m.
  const auto v = parse_value_tree(R"({"alpha": 1, "Zeta": 2, "fill_mode": 3, "a": 1, "fill_frame": 4, "a": 2})");
  ASSERT_TRUE(v.has_value());
  const auto o = v->as_object();
  ASSERT_EQ(o.size(), 5u);
  EXPECT_EQ(o[0].key, "Zeta");
  EXPECT_EQ(o[1].key, "a");
  EXPECT_EQ(o[1].value.as_unsigned(), 2u);
  EXPECT_EQ(o[2].key, "alpha");
  EXPECT_EQ(o[3].key, "fill_frame");
  EXPECT_EQ(o[4].key, "fill_mode");
  EXPECT_FALSE(o[0].value.position().known());
  EXPECT_FALSE(o[0].key_position.known());
  // Byte order: a non-ASCII key sorts after every ASCII key.
  const auto w = parse_value_tree("{\"\xc3\xa9\": 1, \"z\": 2}");
  ASSERT_TRUE(w.has_value());
  // The first byte of the other key is 0xc3, above the 0x7a of `z`.
  EXPECT_EQ(w->as_object()[0].key, "z");
}

TEST(JsonParse, InFileOrderKeepsRepeatsAndPositions) {
  const auto v = parse_in_file_order("{\"b\": 1,\n \"a\": [true, null],\n \"b\": \"x\"}");
  ASSERT_TRUE(v.has_value());
  const auto o = v->as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].key, "b");
  EXPECT_EQ(o[1].key, "a");
  EXPECT_EQ(o[2].key, "b");
  // A position is that of the last byte, not the first: the key `"b"` covers columns 2 to 4 and
  // reports 4.
  EXPECT_EQ(o[0].key_position, (Position{1, 4}));
  EXPECT_EQ(o[0].value.position(), (Position{1, 7}));
  // The array runs from column 7 to its closing bracket at 18, while its first element `true` ends
  // at 11. The position of a container is therefore known only once it is closed.
  EXPECT_EQ(o[1].value.position(), (Position{2, 18}));
  EXPECT_EQ(o[1].value.as_array()[0].position(), (Position{2, 11}));
  EXPECT_EQ(o[2].value.position(), (Position{3, 9}));
  EXPECT_EQ(v->position(), (Position{3, 10}));
}

TEST(JsonParse, NumberForms) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // The kind follows from the way a number is written and from its size. Whole numbers are
  // Unsigned up to 2^64 - 1 and Signed down to -2^63, and one step past either end makes them
  // Float. `-0` counts as Unsigned, and a point or an exponent means Float even for a whole value
  // such as 2e3. A number too small for a double becomes zero, while one too large is refused, as
  // 1e400 is in kParseCases.
  const Case cases[] = {
      {"0", Kind::Unsigned},
      {"-0", Kind::Unsigned},
      {"18446744073709551615", Kind::Unsigned},
      {"18446744073709551616", Kind::Float},
      {"-1", Kind::Signed},
      {"-9223372036854775808", Kind::Signed},
      {"-9223372036854775809", Kind::Float},
      {"1.0", Kind::Float},
      {"2e3", Kind::Float},
      {"2E-3", Kind::Float},
      {"1e-400", Kind::Float},
  };
  for (const Case& c : cases) {
    const auto v = parse_value_tree(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse_value_tree("18446744073709551615")->as_unsigned(), 18446744073709551615ull);
  EXPECT_EQ(parse_value_tree("-9223372036854775808")->as_signed(), INT64_MIN);
  // 2^64 is a power of two, so the double holds it exactly and the comparison can be strict.
  EXPECT_EQ(parse_value_tree("18446744073709551616")->as_float(), 18446744073709551616.0);
  EXPECT_EQ(parse_value_tree("2e3")->as_float(), 2000.0);
  // Equality does not tell 0.0 from -0.0, so this line leaves the sign of the result open.
  EXPECT_EQ(parse_value_tree("-1e-400")->as_float(), 0.0);
  EXPECT_EQ(parse_value_tree("0.62")->float_text(), "0.62");
  // The largest finite double has to pass, which puts the range check right at its edge.
  EXPECT_EQ(parse_value_tree("1.7976931348623157e308")->as_float(), 1.7976931348623157e308);
}

TEST(JsonParse, StringsAndEscapes) {
  // The raw literal leaves the backslashes for the parser to handle. The pair D83D DE00 joins into
  // one code point: 0x3D * 0x400 + 0x200 + 0x10000 is 0x1F600, four bytes in UTF-8.
  const auto v = parse_value_tree(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\u20AC", "\uD83D\uDE00", "\u0000"])");
  ASSERT_TRUE(v.has_value());
  const auto a = v->as_array();
  EXPECT_EQ(a[0].as_string(), "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ(a[1].as_string(), "\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(a[2].as_string(), "\xf0\x9f\x98\x80");
  // Built with a length, because a plain "\0" literal would compare as an empty string.
  EXPECT_EQ(a[3].as_string(), std::string(1, '\0'));
  // Raw UTF-8 is taken as written.
  EXPECT_EQ(parse_value_tree("\"\xf0\x9f\x98\x80 \xc3\xa9\"")->as_string(), "\xf0\x9f\x98\x80 \xc3\xa9");
}

TEST(JsonParse, WhiteSpaceAroundTheValue) {
  EXPECT_TRUE(parse_value_tree(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n\r\t ").has_value());
  // JSON allows only space, tab, line feed and carriage return between tokens, so a form feed
  // counts as trailing text.
  const auto r = parse_value_tree("{}\f");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().detail, "trailing characters");
}

}  // namespace
}  // namespace quarn::core::json

namespace quarn::core::json {
namespace {

// Our value tree against an independent parser on random documents: same kinds,
// same numbers and texts, and objects in the same key order (the oracle's objects are
// ordered by key bytes too).
bool same_as_oracle(const Value& v, const nlohmann::json& j) {
  switch (v.kind()) {
    case Kind::Null: return j.is_null();
    case Kind::Bool: return j.is_boolean() && j.get<bool>() == v.as_bool();
    case Kind::Unsigned: return j.is_number_unsigned() && j.get<std::uint64_t>() == v.as_unsigned();
    case Kind::Signed:
      // is_number_integer is also true for unsigned numbers, so these have to be ruled out to
      // match Signed.
      return j.is_number_integer() && !j.is_number_unsigned() && j.get<std::int64_t>() == v.as_signed();
    case Kind::Float: return j.is_number_float() && j.get<double>() == v.as_float();
    case Kind::String: return j.is_string() && j.get<std::string>() == v.as_string();
    case Kind::Array: {
      // The sizes are compared first, which keeps the index below within both arrays.
      if (!j.is_array() || j.size() != v.as_array().size()) return false;
      for (std::size_t i = 0; i < j.size(); ++i) {
        if (!same_as_oracle(v.as_array()[i], j[i])) return false;
      }
      return true;
    }
    case Kind::Object: {
      if (!j.is_object() || j.size() != v.as_object().size()) return false;
      // Walks our members in step with the oracle's sorted ones, so a wrong order fails just as a
      // wrong value does.
      std::size_t i = 0;
      for (const auto& [key, value] : j.items()) {
        const Member& m = v.as_object()[i++];
        if (m.key != key || !same_as_oracle(m.value, value)) return false;
      }
      return true;
    }
  }
  return false;
}

nlohmann::json random_document(std::mt19937_64& rng, int depth) {
  // From depth 4 on only the six plain kinds can be drawn, so a document nests at most four
  // containers and the recursion ends.
  switch (rng() % (depth > 3 ? 6 : 8)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    // The random shift spreads the values over all sizes, from a full 64 bits down to a single
    // bit.
    case 2: return rng() >> (rng() % 64);
    // The shift of at least 1 keeps the drawn number below 2^63, so the cast and the negation
    // cannot overflow. The final - 1 makes the result run from -1 down to -2^63, always negative
    // and so of the Signed kind.
    case 3: return -static_cast<std::int64_t>(rng() >> (1 + rng() % 63)) - 1;
    case 4: {
      // 53 random bits fit a double exactly, and the exponent runs from -150 to 49, so the value
      // stays below 2^102 and the text never goes out of range.
      const double x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 150);
      return rng() % 2 ? x : -x;
    }
    case 5: {
      std::string s;
      // Each piece is complete UTF-8 by itself, so they join in any order into a string that dump
      // accepts.
      const char* const pieces[] = {"a", "b", "\"", "\\", "\n", "\t", "\x01", "\xc3\xa9", "\xf0\x9f\x98\x80", "~"};
      for (int i = static_cast<int>(rng() % 6); i > 0; --i) s += pieces[rng() % std::size(pieces)];
      return s;
    }
    case 6: {
      auto a = nlohmann::json::array();
      for (int i = static_cast<int>(rng() % 4); i > 0; --i) a.push_back(random_document(rng, depth + 1));
      return a;
    }
    default: {
      auto o = nlohmann::json::object();
      for (int i = static_cast<int>(rng() % 5); i > 0; --i) {
        // Only 100 different keys exist, and a repeated one overwrites the earlier member, so an
        // object can end up smaller than the number drawn.
        o["k" + std::to_string(rng() % 50) + (rng() % 2 ? "Z" : "a")] = random_document(rng, depth + 1);
      }
      return o;
    }
  }
}

TEST(JsonParse, ValueTreeAgreesWithAnIndependentParser) {
  // The fixed seed gives the same documents in each run, so a failure can be repeated.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 3000; ++i) {
    const nlohmann::json doc = random_document(rng, 0);
    // An indent of -1 writes the document on one line without spaces, and 2 spreads it over lines,
    // so white space between tokens is tested too.
    for (const int indent : {-1, 2}) {
      const std::string text = doc.dump(indent);
      const auto v = parse_value_tree(text);
      ASSERT_TRUE(v.has_value()) << text << "\n" << v.error().message();
      // The oracle parses the same text instead of using doc directly, so both sides start from
      // the same bytes.
      ASSERT_TRUE(same_as_oracle(*v, nlohmann::json::parse(text))) << text;
    }
  }
}

}  // namespace
}  // namespace quarn::core::json
