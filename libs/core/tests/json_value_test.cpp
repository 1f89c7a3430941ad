// The compact value tree: texts inside the node and in buffers of their own, float
// texts, deep copies and moves, equality, and the long lists the parser hands over.

#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "quarn/core/json/read.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/json/write_tree.hpp"
#include "quarn/core/json/writer.hpp"
#include "quarn/core/value/contract.hpp"

namespace {

using namespace quarn::core::json;
using quarn::core::ContractViolation;

// Adds the quotes without escaping anything, so it suits only texts free of quotes, backslashes
// and control characters, as the ones here are.
std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

// take() is called on an rvalue: the writer gives up its text and must not be used afterwards.
std::string written(const Value& v) {
  Writer w(Layout::Compact);
  write_tree(w, v);
  return std::move(w).take();
}

// Lengths on both sides of the room inside a node.
constexpr std::size_t kTextLengths[] = {0, 1, 7, 8, 14, 15, 16, 17, 31, 300};

TEST(JsonValue, TextsOfEveryLengthSurviveParseCopyAndMove) {
  for (const std::size_t n : kTextLengths) {
    std::string text;
    // Cycling through the alphabet makes neighbouring bytes differ, so a text that is cut short or
    // shifted shows up in the comparison.
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    for (const bool tree : {true, false}) {
      // The value is one byte longer than the key, so a single document can straddle the limit:
      // with n at 15 the key has 15 bytes and the value 16.
      const std::string doc = "{" + in_quotes(text) + ": " + in_quotes(text + "!") + "}";
      auto parsed = tree ? parse_value_tree(doc) : parse_in_file_order(doc);
      ASSERT_TRUE(parsed.has_value()) << n;
      const Value original = std::move(*parsed);
      // The parse result still counts as successful after the move; it is the value inside it that
      // has become null.
      EXPECT_TRUE(parsed->is_null()) << "a moved-from value is null";
      ASSERT_EQ(original.as_object().size(), 1u);
      EXPECT_EQ(original.as_object()[0].key, text) << n;
      EXPECT_EQ(original.as_object()[0].value.as_string(), text + "!") << n;

      // Goes through copy construction, move construction and copy assignment in turn, so the
      // checks on the last value cover all three.
      Value copy = original;
      Value moved = std::move(copy);
      Value assigned;
      assigned = moved;
      EXPECT_EQ(assigned, original) << n;
      EXPECT_EQ(assigned.as_object()[0].key, text) << n;
      EXPECT_EQ(assigned.as_object()[0].value.as_string(), text + "!") << n;
      // A copy owns its texts: changing one leaves the other.
      assigned.as_object()[0].value = Value::string("other");
      EXPECT_EQ(moved.as_object()[0].value.as_string(), text + "!") << n;
      EXPECT_EQ(written(original), "{" + in_quotes(text) + ":" + in_quotes(text + "!") + "}") << n;
    }
  }
}

TEST(JsonValue, KeysCompareAsTheirBytes) {
  const Text zeta("Zeta"), alpha("alpha"), long_key("a key longer than fifteen bytes");
  // Upper case sorts first because 'Z' is 0x5a and 'a' is 0x61; there is no folding of case.
  EXPECT_LT(zeta, alpha);
  // The first byte here is 0xc3. Compared as signed chars it would be negative and would sort
  // before 'z'.
  EXPECT_LT(Text("z"), Text("\xc3\xa9"));  // bytes compare unsigned
  // The texts part at the sixth byte, 'f' against 'm', which is why a sorted tree gives
  // "fill_frame" before "fill_mode".
  EXPECT_LT(Text("fill_frame"), std::string("fill_mode"));
  EXPECT_EQ(zeta, "Zeta");
  EXPECT_EQ(std::string("Zeta"), zeta);
  EXPECT_EQ(std::string_view("alpha"), alpha);
  EXPECT_NE(long_key, "a key longer than fifteen byte");
  EXPECT_EQ(Text(long_key), long_key);
  EXPECT_EQ(long_key.str(), "a key longer than fifteen bytes");
  // t goes from 31 bytes to 4 and back to 31, so assignment has to replace a text held in a buffer
  // by one inside the node, and the reverse.
  Text t = long_key;
  t = zeta;
  EXPECT_EQ(t, "Zeta");
  t = std::move(long_key);
  EXPECT_EQ(t.size(), 31u);
  EXPECT_TRUE(Text().empty());
}

TEST(JsonValue, FloatsKeepTheirTextThroughCopies) {
  struct Case {
    const char* text;
    double value;
  };
  // The spelling is kept as well as the number, so 2e3 stays "2e3" although its value is 2000. The
  // last row has no fraction or exponent but exceeds 64 bits, so it is a float with its digits
  // kept.
  const Case cases[] = {
      {"0.62", 0.62},
      {"1.0e-7", 1.0e-7},
      {"2e3", 2000.0},
      {"0.33333334", 0.33333334},
      {"-1.7976931348623157e308", -1.7976931348623157e308},
      {"18446744073709551616", 18446744073709551616.0},
  };
  for (const Case& c : cases) {
    const auto v = parse_value_tree(std::string("[") + c.text + "]");
    ASSERT_TRUE(v.has_value()) << c.text;
    const Value copy = v->as_array()[0];
    // Runs the same checks on the parsed node and on its copy, since the copy needs its own hold
    // on the text.
    for (const Value* x : {&v->as_array()[0], &copy}) {
      EXPECT_EQ(x->kind(), Kind::Float) << c.text;
      EXPECT_EQ(x->float_text(), c.text);
      EXPECT_EQ(x->as_float(), c.value) << c.text;
    }
  }
  // Slightly above the midpoint between 1 and the next float: read from the text it
  // rounds up, while through the double (which lands on the midpoint) it would round
  // to even.
  const char* above_midpoint = "1.0000000596046447753906250001";
  const auto v = parse_value_tree(above_midpoint);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(static_cast<float>(v->as_float()), 1.0f);
  const Value copy = *v;
  // The copy still has the text, so read_f32 rounds once, from the digits. The next line builds a
  // float from the double alone, which has no text, and gets 1.0.
  EXPECT_EQ(*read_f32(copy), 1.00000012f);
  EXPECT_EQ(*read_f32(Value::floating(v->as_float())), 1.0f);
  EXPECT_TRUE(Value::floating(0.5).float_text().empty());
}

TEST(JsonValue, EqualityIgnoresPositionsAndFloatTexts) {
  // The file spells the float 1.50 and its members have positions, while the tree built below has
  // neither text nor positions. They must still be equal.
  const auto in_file = parse_in_file_order(R"({"a": [1, -2, 1.50, "x", true, null, {}]})");
  Object members;
  members.push_back({"a",
                     Value::array({Value::unsigned_integer(1), Value::signed_integer(-2), Value::floating(1.5),
                                   Value::string("x"), Value::boolean(true), Value::null(), Value::object({})}),
                     {}});
  const Value built = Value::object(std::move(members));
  ASSERT_TRUE(in_file.has_value());
  EXPECT_EQ(*in_file, built);
  EXPECT_EQ(built.as_object()[0].value.as_array()[1].kind(), Kind::Signed);
  // Non-negative integers have one kind whichever factory makes them. Otherwise a parsed 7 and a
  // built 7 would differ by kind and compare unequal.
  EXPECT_EQ(Value::signed_integer(7).kind(), Kind::Unsigned);

  struct Unequal {
    const char* a;
    const char* b;
  };
  // The kind takes part in equality, so 1 and 1.0 differ although the numbers agree, and so do an
  // empty list and an empty map.
  const Unequal cases[] = {
      {"1", "1.0"},
      {"1.5", "1.6"},
      {"-1", "1"},
      {R"("x")", R"("y")"},
      {"[1]", "[1, 1]"},
      {"[]", "{}"},
      {R"({"a": 1})", R"({"b": 1})"},
      {R"({"a": 1})", R"({"a": 2})"},
      {"true", "false"},
      {"null", "false"},
  };
  for (const Unequal& c : cases) EXPECT_NE(*parse_value_tree(c.a), *parse_value_tree(c.b)) << c.a << " " << c.b;
}

TEST(JsonValue, AValueTakesOverOneOfItsOwnParts) {
  auto v = parse_value_tree(R"([[{"k": "a text longer than fifteen bytes"}], 2])");
  ASSERT_TRUE(v.has_value());
  Value copied = *v;
  // The source lies inside the target. Assignment must secure the new content before it releases
  // the old, or it would read from a list already freed.
  copied = copied.as_array()[0];
  EXPECT_EQ(written(copied), R"([{"k":"a text longer than fifteen bytes"}])");
  *v = std::move(v->as_array()[0].as_array()[0]);
  EXPECT_EQ(written(*v), R"({"k":"a text longer than fifteen bytes"})");
  // Source and target are the same node here, so releasing the old content first would lose the
  // text.
  Value& self = *v;
  *v = self;
  EXPECT_EQ(written(*v), R"({"k":"a text longer than fifteen bytes"})");
}

TEST(JsonValue, DeepNestingCopiesAndCompares) {
  std::string text;
  // Even levels open a list and odd ones a map, to exactly kMaxDepth levels, which the parser must
  // still accept.
  for (std::size_t i = 0; i < kMaxDepth; ++i) text += i % 2 ? R"({"k":)" : "[";
  text += R"("leaf text longer than fifteen")";
  // Closes the levels in reverse. The test happens before the decrement, so the unsigned counter
  // handles level 0 and then stops.
  for (std::size_t i = kMaxDepth; i-- > 0;) text += i % 2 ? "}" : "]";
  const auto v = parse_value_tree(text);
  ASSERT_TRUE(v.has_value());
  const Value copy = *v;
  EXPECT_EQ(copy, *v);
  EXPECT_EQ(written(copy), text);
  const Value* leaf = &copy;
  for (std::size_t i = 0; i < kMaxDepth; ++i) leaf = leaf->is_array() ? &leaf->as_array()[0] : leaf->find("k");
  EXPECT_EQ(leaf->as_string(), "leaf text longer than fifteen");
}

TEST(JsonValue, LongListsKeepEveryItemInOrder) {
  // The outermost list takes the parser's stack; the inner ones are copied off it.
  constexpr int kItems = 20'000;
  for (const bool tree : {true, false}) {
    std::string text = "[";
    for (int i = 0; i < kItems; ++i) {
      text += i ? "," : "";
      // "z" is written before "a" on purpose: a sorted tree swaps the two and a tree in file order
      // does not, which the index chosen below relies on.
      text +=
          R"({"z":)" + std::to_string(i) + R"(,"a":[)" + std::to_string(-i) + R"(,"s)" + std::to_string(i) + R"("]})";
    }
    text += "]";
    const auto v = tree ? parse_value_tree(text) : parse_in_file_order(text);
    ASSERT_TRUE(v.has_value());
    const auto items = v->as_array();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems));
    // Samples every 997th item, 21 in all, from 0 to 19940.
    for (int i = 0; i < kItems; i += 997) {
      const auto members = items[i].as_object();
      ASSERT_EQ(members.size(), 2u);
      EXPECT_EQ(members[tree ? 1 : 0].key, "z");
      EXPECT_EQ(members[tree ? 1 : 0].value.as_unsigned(), static_cast<std::uint64_t>(i));
      EXPECT_EQ(items[i].find("a")->as_array()[1].as_string(), "s" + std::to_string(i));
    }
    // Another long list inside a long list is a copy, not the stack.
    const std::string outer = "[[" + text.substr(1, text.size() - 2) + "], 5]";
    // The outer text is the same list without its brackets, wrapped again as the first of two
    // elements, so the long list is no longer the outermost one.
    const auto nested = tree ? parse_value_tree(outer) : parse_in_file_order(outer);
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->as_array()[0], *v);
    EXPECT_EQ(nested->as_array()[1].as_unsigned(), 5u);
  }
}

TEST(JsonValue, AFaultInALongListKeepsNothing) {
  std::string text = "[";
  // Each round ends in a comma, so the fault appears only at the closing bracket, after 20,000
  // elements. Half of them are texts too long for a node, whose buffers have to be released on
  // failure.
  for (int i = 0; i < 10'000; ++i) text += std::to_string(i) + ",\"text longer than fifteen\",";
  text += "]";
  const auto v = parse_value_tree(text);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().detail, "trailing comma");
}

TEST(JsonValue, AccessorsOfTheWrongKindAreProgrammingErrors) {
  const Value s = Value::string("x");
  const Value n = Value::unsigned_integer(3);
  EXPECT_THROW((void)s.as_array(), ContractViolation);
  EXPECT_THROW((void)s.as_object(), ContractViolation);
  EXPECT_THROW((void)n.as_string(), ContractViolation);
  // No accessor converts: a 3 stored as unsigned is refused as signed and as float, although both
  // could represent it.
  EXPECT_THROW((void)n.as_signed(), ContractViolation);
  EXPECT_THROW((void)n.as_float(), ContractViolation);
  EXPECT_THROW((void)Value().as_bool(), ContractViolation);
  // find is the exception: on a value that isn't an object it returns null instead of throwing.
  EXPECT_EQ(n.find("k"), nullptr);
}

}  // namespace
