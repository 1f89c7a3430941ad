/*
 * Checks JSON output in three ways: against fixed texts, against nlohmann::json, and by reading it
 * back. A Writer gets its layout when constructed and is then driven by begin, key, value and end
 * calls in document order. The random tests use fixed seeds, so a failing case comes up again on
 * the next run. Round trips of floats compare bits where the sign of zero matters, since -0.0 ==
 * 0.0 is true.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/writer.hpp"

namespace quarn::core::json {
namespace {

TEST(JsonWrite, PrettyAndCompactLayouts) {
  // The same calls must give both layouts. Inside an object a key comes before its value, while
  // array elements follow one another directly; the writer places commas and indentation. Empty
  // containers stay on one line even in the pretty layout.
  for (const Layout layout : {Layout::Pretty, Layout::Compact}) {
    Writer w(layout);
    w.begin_object();
    w.key("name");
    w.string("Clip");
    w.key("empty_list");
    w.begin_array();
    w.end_array();
    w.key("empty_map");
    w.begin_object();
    w.end_object();
    w.key("items");
    w.begin_array();
    w.u64(1);
    w.begin_object();
    w.key("on");
    w.boolean(true);
    w.key("off");
    w.null();
    w.end_object();
    w.i64(-7);
    w.end_array();
    w.end_object();
    if (layout == Layout::Pretty) {
      EXPECT_EQ(w.text(),
                "{\n"
                "  \"name\": \"Clip\",\n"
                "  \"empty_list\": [],\n"
                "  \"empty_map\": {},\n"
                "  \"items\": [\n"
                "    1,\n"
                "    {\n"
                "      \"on\": true,\n"
                "      \"off\": null\n"
                "    },\n"
                "    -7\n"
                "  ]\n"
                "}");
    } else {
      EXPECT_EQ(w.text(), R"({"name":"Clip","empty_list":[],"empty_map":{},"items":[1,{"on":true,"off":null},-7]})");
    }
  }
}

TEST(JsonWrite, StringEscapes) {
  std::string out;
  append_escaped(out, std::string("tab\there \"q\" back\\slash /\b\f\n\r\x01\x1f\x7f \xc3\xa9"));
  EXPECT_EQ(out, "\"tab\\there \\\"q\\\" back\\\\slash /\\b\\f\\n\\r\\u0001\\u001f\x7f \xc3\xa9\"");
}

// Random documents of every kind but floats: our layouts must equal the oracle's.
nlohmann::ordered_json random_doc(std::mt19937& rng, int depth) {
  // Beyond depth 4 only the scalar cases 0 to 4 can be drawn, which ends the recursion: containers
  // reach depth 4 at most and their elements depth 5.
  const int pick = depth > 4 ? static_cast<int>(rng() % 5) : static_cast<int>(rng() % 7);
  switch (pick) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    // A 32-bit draw shifted by at most 31 stays below 2^63, so no bits are lost while small and
    // large magnitudes both occur.
    case 2: return static_cast<std::uint64_t>(rng()) << (rng() % 32);
    // Ranges from -1 to -1000000. Zero can't occur, so this case yields only negative numbers.
    case 3: return -static_cast<std::int64_t>(rng() % 1000000) - 1;
    case 4: {
      std::string s;
      const int n = static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) {
        const char pool[] = "aZ \"\\/\b\f\n\r\t\x01\x1f~";
        // Subtracting one keeps the string's terminating zero out of the draw.
        s += pool[rng() % (sizeof pool - 1)];
      }
      // Appends a two-byte and a three-byte character whole, so the text stays valid UTF-8; dump()
      // throws on anything else.
      if (rng() % 4 == 0) s += "\xc3\xa9\xe2\x82\xac";
      return s;
    }
    case 5: {
      auto a = nlohmann::ordered_json::array();
      const int n = static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) a.push_back(random_doc(rng, depth + 1));
      return a;
    }
    default: {
      auto o = nlohmann::ordered_json::object();
      const int n = static_cast<int>(rng() % 4);
      // A key drawn twice overwrites the earlier value, so an object can end up with fewer than n
      // members but never with a repeated key.
      for (int i = 0; i < n; ++i) o["k" + std::to_string(rng() % 100)] = random_doc(rng, depth + 1);
      return o;
    }
  }
}

// Replays the document as writer calls. Whatever isn't named in a case is treated as an object,
// which holds because random_doc makes no floats.
void write_doc(Writer& w, const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: w.null(); break;
    case nlohmann::json::value_t::boolean: w.boolean(j.get<bool>()); break;
    case nlohmann::json::value_t::number_unsigned: w.u64(j.get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_integer: w.i64(j.get<std::int64_t>()); break;
    case nlohmann::json::value_t::string: w.string(j.get<std::string>()); break;
    case nlohmann::json::value_t::array:
      w.begin_array();
      for (const auto& e : j) write_doc(w, e);
      w.end_array();
      break;
    default:
      w.begin_object();
      // ordered_json yields its members in insertion order, the order dump() uses too, so the
      // texts can be compared directly.
      for (const auto& [k, v] : j.items()) {
        w.key(k);
        write_doc(w, v);
      }
      w.end_object();
  }
}

TEST(JsonWrite, LayoutsAgreeWithTheOracleAndReadBack) {
  std::mt19937 rng(42);
  for (int i = 0; i < 2000; ++i) {
    const auto doc = random_doc(rng, 0);
    Writer pretty(Layout::Pretty);
    write_doc(pretty, doc);
    // The argument is the indentation per level, two spaces as in our pretty layout.
    ASSERT_EQ(pretty.text(), doc.dump(2));
    Writer compact(Layout::Compact);
    write_doc(compact, doc);
    ASSERT_EQ(compact.text(), doc.dump());
    // The oracle reads our text back to the same document.
    ASSERT_EQ(nlohmann::ordered_json::parse(pretty.text()), doc);
    ASSERT_TRUE(parse_in_file_order(compact.text()).has_value());
  }
}

TEST(JsonWrite, FloatForms) {
  struct Case {
    float x;
    const char* text;
  };
  // The digits are the shortest that read back to the same float, padded with zeros: 123456789 is
  // stored as 123456792 and written as 123456790.0. Plain notation covers magnitudes from 1e-6 up
  // to just below 1e13; outside that range an exponent is used. Whole numbers in plain notation
  // keep ".0", so they parse as floats again.
  const Case cases[] = {
      {1.0f, "1.0"},
      {0.1f, "0.1"},
      {0.62f, "0.62"},
      {0.07f, "0.07"},
      {1.15f, "1.15"},
      {-2.5f, "-2.5"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {100.0f, "100.0"},
      {123456789.0f, "123456790.0"},
      {1e12f, "1000000000000.0"},
      {9.999999e12f, "9999999000000.0"},
      {1e13f, "1e13"},
      {1.5e13f, "1.5e13"},
      {1e-6f, "0.000001"},
      {1.2345e-6f, "0.0000012345"},
      {9.9e-7f, "9.9e-7"},
      {1.5e-7f, "1.5e-7"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_f32(c.x), c.text) << c.text;
}

float read_back(const std::string& text) {
  auto v = parse_value_tree(text);
  EXPECT_TRUE(v.has_value()) << text;
  auto f = read_f32(*v);
  EXPECT_TRUE(f.has_value()) << text;
  return *f;
}

TEST(JsonWrite, EveryFloatReadsBackToTheSameBits) {
  std::mt19937 rng(2024);
  std::size_t checked = 0;
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(rng());
    const float x = std::bit_cast<float>(bits);
    // About one bit pattern in 256 is an infinity or NaN, which has no JSON form. That leaves some
    // 996,000 of the million, comfortably above the bound checked after the loop.
    if (!std::isfinite(x)) continue;
    const std::string text = format_f32(x);
    const auto v = parse_value_tree(text);
    ASSERT_TRUE(v.has_value()) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*read_f32(*v)), bits) << text;
    // The file form is also what a 64-bit reader sees; it must round to the same float.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(v->number_as_f64())), bits) << text;
    ++checked;
  }
  EXPECT_GT(checked, 900000u);
  // Every binade boundary and its neighbours.
  for (std::uint32_t e = 0; e < 255; ++e) {
    for (const std::uint32_t m : {0u, 1u, 0x7fffffu, 0x400000u}) {
      for (const std::uint32_t sign : {0u, 0x80000000u}) {
        // Assembles sign, exponent and fraction directly: exponent 127 with fraction 0 gives
        // 0x3f800000, which is 1.0.
        const std::uint32_t bits = sign | (e << 23) | m;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(read_back(format_f32(std::bit_cast<float>(bits)))), bits);
      }
    }
  }
}

TEST(JsonWrite, FloatsReadFromTextWithoutDoubleRounding) {
  // Halfway between two floats in float terms but not in double terms: reading via a
  // double first would round twice and land on the wrong float.
  const char* text = "1.00000005960464477539062500000000001";
  EXPECT_EQ(read_back(text), std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(read_back("3"), 3.0f);
  // Beyond the float range: the largest finite float, which writes back as itself.
  EXPECT_EQ(read_back("1e300"), std::numeric_limits<float>::max());
  EXPECT_EQ(read_back("-1e39"), -std::numeric_limits<float>::max());
  // Slightly above the largest float, so it is held at that limit; the next line reads the limit's
  // own shortest text.
  EXPECT_EQ(read_back("3.4028236e38"), std::numeric_limits<float>::max());
  EXPECT_EQ(read_back("3.4028235e38"), std::numeric_limits<float>::max());
  EXPECT_EQ(read_back("1e-50"), 0.0f);
  // A value too small for a float becomes zero but keeps its sign, which == can't show.
  EXPECT_TRUE(std::signbit(read_back("-1e-50")));
  // This is 2^64, too large for an integer and so parsed as a float; a power of two is exact in
  // both float widths.
  EXPECT_EQ(read_back("18446744073709551616"), 18446744073709551616.0f);
}

TEST(JsonWrite, NonFiniteFloatsAreWrittenAsTheNearestFiniteValue) {
  Writer w(Layout::Compact);
  w.begin_array();
  w.f32(std::numeric_limits<float>::quiet_NaN());
  w.f32(std::numeric_limits<float>::infinity());
  w.f32(-std::numeric_limits<float>::infinity());
  w.f32(0.5f);
  w.end_array();
  // NaN becomes 0.0 and the infinities become the largest finite float with their sign kept, so
  // the output remains valid JSON.
  EXPECT_EQ(w.text(), "[0.0,3.4028235e38,-3.4028235e38,0.5]");
  // Counts the three replaced values and not the 0.5, so a caller can tell that the text differs
  // from what was passed in.
  EXPECT_EQ(w.non_finite_count(), 3u);
  // So the file reads again.
  const auto v = parse_value_tree(w.text());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*read_f32(v->as_array()[1]), std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace quarn::core::json
