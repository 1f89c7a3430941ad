/*
 * Feeds damaged project texts to the loader and compares the message that comes back. Many cases
 * are a known good fixture with one replacement, so a failure points at a single cause. Accepted
 * text yields "loaded", which lets borderline but valid files sit in the same table. Two further
 * tests push the reader with extreme nesting and extreme white space.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/document/project_load.hpp"
#include "support/project_fixture.hpp"
#include "support/project_text.hpp"

using namespace quarn::core;

namespace {

using fixtures::load_message;

// Serialised anew on each call, so an edit made for one case does not reach another.
std::string fixture_text() { return fixtures::project_fixture().to_json(); }

// The fixture's text with the first `from` after `anchor` replaced by `to`.
std::string edited(std::string_view anchor, std::string_view from, std::string_view to) {
  std::string text = fixture_text();
  const auto a = text.find(anchor);
  // The anchor picks the right place for text that may occur often, such as "den": 1. Falling back
  // to 0 for a missing anchor does no harm, because the check below rejects that case before the
  // position is used.
  const auto at = text.find(from, a == std::string::npos ? 0 : a);
  if (a == std::string::npos || at == std::string::npos) {
    // ADD_FAILURE records the problem without leaving the function, which still has to return a
    // string; the case then runs on unedited text.
    ADD_FAILURE() << "fixture lacks " << anchor << " / " << from;
    return text;
  }
  text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(ProjectLoadErrors, BrokenFilesGiveTheirMessages) {
  const std::string good = fixture_text();
  struct Case {
    std::string name;
    std::string text;
    std::string expected;  // the whole message, or its start when `prefix`
    bool prefix = false;
  };
  // The span cases mark the boundary: with src_out lowered from 4 to 1 the span has zero length
  // and loads, while 0 puts it before src_in and is refused.
  const std::vector<Case> cases = {
      {"empty", "", "JSON serialization error: EOF while parsing a value", true},
      {"truncated", good.substr(0, good.size() / 2), "JSON serialization error: EOF while parsing", true},
      {"cut after the root", good.substr(0, good.size() - 1), "JSON serialization error: EOF while parsing", true},
      {"trailing text", good + " x", "JSON serialization error: trailing characters", true},
      {"name is a number", edited("\"name\"", "\"Fixture \\\"one\\\"\"", "5"),
       "JSON serialization error: invalid type: integer `5`, expected a string"},
      {"sequences is an object", edited("\"sequences\"", "[", "{\"a\": 1, \"b\": "),
       "JSON serialization error: ", true},
      {"newer version", edited("\"schema_version\"", "1", "7"), "Unsupported schema version: found 7, current is 1"},
      {"zero denominator", edited("\"src_in\"", "\"den\": 1", "\"den\": 0"), "JSON serialization error: invalid value",
       true},
      {"zero frame rate", edited("\"fps\"", "\"den\": 1", "\"den\": 0"), "JSON serialization error: invalid value",
       true},
      {"negative overlay", edited("\"overlays\"", "\"num\": 2", "\"num\": -2"),
       "JSON serialization error: invalid value: overlay `ov1` has a negative duration, expected a duration >= 0"},
      {"source span ending before it starts", edited("\"src_out\"", "\"num\": 4", "\"num\": 0"),
       "JSON serialization error: invalid value: clip `v-4` has src_out before src_in, expected src_out >= src_in"},
      {"zero-length source span", edited("\"src_out\"", "\"num\": 4", "\"num\": 1"), "loaded"},
      {"zero-length art", edited("\"art-7\"", "\"num\": 2", "\"num\": 0"), "loaded"},
      {"array root too short", "[]",
       "JSON serialization error: invalid length 0, expected struct Project with 5 elements"},
      {"string root", "\"x\"", "JSON serialization error: invalid type: string \"x\", expected struct Project"},
  };
  for (const Case& c : cases) {
    const std::string message = load_message(c.text);
    if (c.prefix) {
      // substr accepts a message shorter than expected and returns all of it, so the comparison
      // fails normally.
      EXPECT_EQ(message.substr(0, c.expected.size()), c.expected) << c.name << ": " << message;
    } else {
      EXPECT_EQ(message, c.expected) << c.name;
    }
  }
}

TEST(ProjectLoadErrors, DeepNestingIsRefusedNotRecursedInto) {
  // Deep enough to exhaust the stack of a parser that recursed without a limit. The arrays are
  // balanced and the objects are never closed; both must stop at the limit, before the end of the
  // text matters.
  const std::size_t depth = 1'000'000;
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  // 50 is the length of the expected text, so whatever follows it in the message is ignored.
  EXPECT_EQ(load_message(arrays).substr(0, 50), "JSON serialization error: recursion limit exceeded");
  std::string objects;
  objects.reserve(depth * 6);
  for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
  EXPECT_EQ(load_message(objects).substr(0, 50), "JSON serialization error: recursion limit exceeded");
}

TEST(ProjectLoadErrors, HugeWhitespace) {
  // 200u << 20 is 200 MiB of blanks, with a line break put in every 4096 bytes below.
  const std::size_t size = 200u << 20;
  std::string blank(size, ' ');
  for (std::size_t i = 0; i < size; i += 4096) blank[i] = '\n';
  EXPECT_EQ(load_message(blank).substr(0, 51), "JSON serialization error: EOF while parsing a value");
  // The same white space around a real project is only white space.
  std::string padded = blank + fixture_text() + blank;
  // padded already holds two copies, about 400 MiB. clear() alone would keep the capacity, so
  // shrink_to_fit() asks for the memory back before the load.
  blank.clear();
  blank.shrink_to_fit();
  auto p = Project::from_json_str(padded);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_EQ(p->name, "Fixture \"one\"");
}
