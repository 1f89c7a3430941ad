/*
 * Checks the transcript's cache record and the user's corrections laid over it. The record tests
 * write a Transcript to bytes, read it back and pin the refusals. The edit tests read and write
 * the three kinds of edit, record them in a list with one edit per start time, and apply that list
 * to words. An edit finds its word by the fields of the start time, so both halves insist that
 * times keep the numerator and denominator they were given.
 */
#include "quarn/core/document/transcript.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records_test_support.hpp"

namespace quarn::core {
namespace {

using testing::message_of;
using testing::pretty;
using testing::tree;

// from_millis reduces, so 400 ms is stored as 2/5. Edits made with the same function have the same
// fields and match these words.
Word word(std::string text, std::int64_t start_ms, std::int64_t length_ms, float confidence = 1.0f) {
  return Word{std::move(text), TimeRange{Time::from_millis(start_ms), Time::from_millis(length_ms)}, confidence, false};
}

// The texts hold a letter outside ASCII, quotes and a tab, so that escaping is exercised. The last
// word differs from the defaults in its flag and its confidence.
Transcript sample() {
  Transcript t{"en", "base.en", {word("Hello", 0, 400, 0.9f), word("wörld, \"hi\"\t", 400, 250, 0.25f)}};
  t.words.push_back(Word{"[music]", TimeRange{Time{3, 2}, Time{1, 1}}, 0.5f, true});
  return t;
}

// The message of a failed read; every failure of the cache record carries a place.
std::string read_message(std::string_view bytes) {
  // Returns the detail without the position, so the expected messages stay free of line and
  // column; that a position exists is checked here instead.
  auto r = Transcript::from_json_bytes(bytes);
  if (r) return "ok";
  EXPECT_TRUE(r.error().position.known()) << bytes;
  return r.error().detail;
}

TEST(TranscriptRecord, CompactFormRoundTrips) {
  const Transcript t = sample();
  const std::string bytes = t.to_json_bytes();
  // Stops just before the first confidence, so the digits chosen for 0.9f are not fixed by this
  // test.
  const std::string head =
      R"({"language":"en","model":"base.en","words":[{"text":"Hello","range":{"start":{"num":0,"den":1},)"
      R"("duration":{"num":2,"den":5}},"confidence":)";
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  // The first blank or line break of the whole output must be the one inside the second word's
  // text. The tab in that text has to come out escaped.
  EXPECT_EQ(bytes.find_first_of(" \n"), bytes.find(' ', bytes.find("wörld")));  // no white space but in texts
  auto back = Transcript::from_json_bytes(bytes);
  ASSERT_TRUE(back) << back.error().message();
  // Equality takes in the confidences, so 0.9f must survive the trip through decimal digits
  // without change.
  EXPECT_EQ(*back, t);
  // Positional forms read the same record.
  auto arr = Transcript::from_json_bytes(R"(["en", "base.en", [["Hello", [[0, 1], [2, 5]], 0.9]]])");
  ASSERT_TRUE(arr) << arr.error().message();
  // The array stops after the confidence, so non_speech takes its default, false. The 2/5 in the
  // text equals the reduced 400 ms field by field.
  EXPECT_EQ(arr->words, std::vector<Word>{word("Hello", 0, 400, 0.9f)});
}

TEST(TranscriptRecord, NonFiniteConfidenceIsWrittenAsNullAndRefused) {
  // The record is derived data: one with an unusable score is made again rather
  // than read back with an invented number.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    const Transcript t{"en", "tiny", {word("a", 0, 1, bad)}};
    const std::string bytes = t.to_json_bytes();
    // JSON has no form for NaN or infinity, so null stands in for both. Reading then refuses it,
    // because a confidence that is present must be a number.
    EXPECT_NE(bytes.find(R"("confidence":null)"), std::string::npos) << bytes;
    EXPECT_FALSE(Transcript::from_json_bytes(bytes));
  }
  // A number beyond the float range reads as the largest finite float and writes
  // back as that same value.
  auto big = Transcript::from_json_bytes(
      R"({"language":"en","model":"m","words":[{"text":"x","range":[[0,1],[1,1]],"confidence":1e39}]})");
  // 1e39 is above the largest float, about 3.4e38, and the reader clamps it instead of failing.
  // Overflow to infinity would make the next write produce null, which could not be read back.
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_EQ(big->words[0].confidence, std::numeric_limits<float>::max());
  auto again = Transcript::from_json_bytes(big->to_json_bytes());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *big);
}

TEST(TranscriptRecord, DefaultsAndUnknownKeys) {
  auto obj = Transcript::from_json_bytes(
      R"( {"extra": {"a": [1, null]}, "model": "m", "language": "de", "words": [{"range": {"start": {"num": 1, "den": 4}, "duration": [1, 2]}, "text": "ja"}]} )");
  ASSERT_TRUE(obj) << obj.error().message();
  // Confidence defaults to 1 and non_speech to false when their keys are absent. The text also has
  // its keys out of order and an unknown one with nested values.
  EXPECT_EQ(obj->words, (std::vector<Word>{Word{"ja", TimeRange{Time{1, 4}, Time{1, 2}}, 1.0f, false}}));
  auto arr = Transcript::from_json_bytes(R"({"language": "de", "model": "m", "words": [["ja", [[1, 4], [1, 2]]]]})");
  ASSERT_TRUE(arr) << arr.error().message();
  // The positional form gives the same defaults when a word's array ends after its range.
  EXPECT_EQ(arr->words, obj->words);
  // Times are kept as written.
  auto unreduced = Transcript::from_json_bytes(R"(["l", "m", [["w", [[2, 4], [0, 7]]]]])");
  ASSERT_TRUE(unreduced);
  // Reducing 2/4 to 1/2 on reading would separate the word from an edit recorded at 2/4.
  EXPECT_EQ(unreduced->words[0].range.start, (Time{2, 4}));
}

TEST(TranscriptRecord, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A word's array may end after its range, but one element is too few and five are too many.
  // Surplus elements are reported as trailing characters, because this reader works through the
  // text in order. Leaving a confidence out is allowed, while writing it as null is not.
  const std::vector<Case> cases = {
      {R"({"language": "en", "model": "m", "words": [], "words": []})", "duplicate field `words`"},
      {R"({"language": "en", "words": []})", "missing field `model`"},
      {R"({"words": []})", "missing field `language`"},
      {R"({"language": "en", "model": "m", "words": []} {})", "trailing characters"},
      {R"(["en", "m"])", "invalid length 2, expected struct Transcript with 3 elements"},
      {R"(["en", "m", [], 4])", "trailing characters"},
      {R"("en")", "invalid type: string \"en\", expected struct Transcript"},
      {R"(["en", "m", [7]])", "invalid type: integer `7`, expected struct Word"},
      {R"(["en", "m", [["w"]]])", "invalid length 1, expected struct Word with 4 elements"},
      {R"(["en", "m", [["w", [[0, 1], [1, 1]], 1, false, 0]]])", "trailing characters"},
      {R"(["en", "m", {}])", "invalid type: map, expected a sequence"},
      {R"(["en", "m", [["w", [[0, 4294967296], [1, 1]]]]])", "invalid value: integer `4294967296`, expected u32"},
      {R"(["en", "m", [["w", [[0, -1], [1, 1]]]]])", "invalid value: integer `-1`, expected u32"},
      {R"(["en", "m", [["w", [[1.5, 1], [1, 1]]]]])", "invalid type: floating point `1.5`, expected i64"},
      {R"(["en", "m", [["w", [[0, 1], [1, 1]], null]]])", "invalid type: null, expected f32"},
      {R"(["en", "m", [["w", [[0, 1], [1, 1]], 1, 0]]])", "invalid type: integer `0`, expected a boolean"},
      {"", "EOF while parsing a value"},
  };
  // read_message also expects a known position for each of these, the empty text included.
  for (const Case& c : cases) EXPECT_EQ(read_message(c.text), c.message) << c.text;
}

TEST(TranscriptEdits, WrittenAndReadInEveryForm) {
  // The start 2/4 is left unreduced and -3/4 is negative, so a reader that normalized or rejected
  // either would fail the comparison.
  const std::vector<TranscriptEdit> edits = {
      TranscriptEdit{TranscriptEdit::Reword{Time{1, 2}, "Hallo \"du\""}},
      TranscriptEdit{TranscriptEdit::Drop{Time{-3, 4}}},
      TranscriptEdit{TranscriptEdit::Merge{Time{2, 4}, 3}},
  };
  // The kind is written first as a tag beside the other fields, not as an outer key around them.
  EXPECT_EQ(pretty(edits[2]),
            "{\n  \"kind\": \"merge\",\n  \"at\": {\n    \"num\": 2,\n    \"den\": 4\n  },\n  \"count\": 3\n}");
  for (const TranscriptEdit& e : edits) {
    auto back = TranscriptEdit::from_json_value(tree(pretty(e)));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, e);
  }
  // In an array the kind comes first and the fields follow by position. In an object the kind may
  // come after other fields, as in the drop here, and both forms can be mixed in one list.
  auto list = transcript_edits_from_json_value(tree(
      R"([["reword", [1, 2], "Hallo \"du\""], {"at": [-3, 4], "kind": "drop"}, ["merge", {"den": 4, "num": 2}, 3]])"));
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, edits);
  // A null is not taken for an empty list.
  EXPECT_EQ(message_of(transcript_edits_from_json_value(tree("null"))), "invalid type: null, expected a sequence");
}

TEST(TranscriptEdits, Refusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Lengths in these messages leave out the kind: ["reword"] has length 0, and a drop with one
  // element too many has length 2. Kind names are matched by case, so "Drop" is unknown.
  const std::vector<Case> cases = {
      {R"({"kind": "merge", "at": {"num": 1, "den": 2}})", "missing field `count`"},
      // The first bad field in key order is reported, whatever the order in the text.
      {R"({"kind": "merge", "count": -1, "at": 5})", "invalid type: integer `5`, expected struct Time"},
      {R"(["drop", {"num": 0, "den": 1}, 5])", "invalid length 2, expected 1 element in sequence"},
      {R"(["merge", {"num": 0, "den": 1}])",
       "invalid length 1, expected struct variant TranscriptEdit::Merge with 2 elements"},
      {R"(["reword"])", "invalid length 0, expected struct variant TranscriptEdit::Reword with 2 elements"},
      {R"({"kind": "reword", "at": [1, 2], "text": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind": "Drop", "at": [1, 2]})", "unknown variant `Drop`, expected one of `reword`, `drop`, `merge`"},
      {R"({"at": [1, 2]})", "missing field `kind`"},
      {R"({"kind": "drop", "at": [1, 2, 3]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"kind": "drop", "at": [1]})", "invalid length 1, expected struct Time with 2 elements"},
      {R"({"kind": "drop", "at": {"den": 2}})", "missing field `num`"},
      {R"({"kind": "drop", "at": "1/2"})", "invalid type: string \"1/2\", expected struct Time"},
      {R"({"kind": "merge", "at": [1, 2], "count": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum TranscriptEdit"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of(TranscriptEdit::from_json_value(tree(c.text))), c.message) << c.text;
}

TEST(TranscriptEdits, RecordingAndApplying) {
  std::vector<TranscriptEdit> edits;
  // Nothing but white space, a lone carriage return from a pasted line too, drops the word.
  for (const char* blank : {" \t\u3000 ", "\r", ""})
    EXPECT_EQ(transcript_edit_from_correction(Time{1, 2}, blank), (TranscriptEdit{TranscriptEdit::Drop{Time{1, 2}}}))
        << blank;
  record_transcript_edit(edits, transcript_edit_from_correction(Time{1, 2}, " \t\u3000 "));
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], (TranscriptEdit{TranscriptEdit::Drop{Time{1, 2}}}));
  record_transcript_edit(edits, TranscriptEdit{TranscriptEdit::Merge{Time{2, 4}, 2}});  // 2/4 is another `at`
  // Has the same start as the drop recorded first and so replaces it. The new edit goes to the end
  // of the list, which leaves the merge at index 0 and this one at index 1. Outer white space is
  // trimmed from the text and the inner blank stays.
  record_transcript_edit(edits, transcript_edit_from_correction(Time{1, 2}, "  real word\n"));
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[1], (TranscriptEdit{TranscriptEdit::Reword{Time{1, 2}, "real word"}}));

  // Four words of 100 ms without gaps, starting at 0, 100, 200 and 300 ms.
  const std::vector<Word> words = {word("a", 0, 100), word("b", 100, 100), word("c", 200, 100), word("d", 300, 100)};
  const auto at = [](std::int64_t ms) { return Time::from_millis(ms); };
  // A merge past the end joins up to the last word; merged words are not matched again.
  auto merged = apply_transcript_edits(words, std::vector<TranscriptEdit>{
                                                  TranscriptEdit{TranscriptEdit::Merge{at(200), 9}},
                                                  TranscriptEdit{TranscriptEdit::Drop{at(300)}},
                                                  TranscriptEdit{TranscriptEdit::Reword{at(0), "A"}},
                                              });
  // The reword gives "A", "b" is untouched, and the merge of nine finds only "c" and "d" left to
  // join. The order of the edits in the list does not have to follow the words.
  ASSERT_EQ(merged.words.size(), 3u);
  EXPECT_EQ(merged.words[0].text, "A");
  EXPECT_EQ(merged.words[2].text, "c d");
  // From the start of "c" at 200 ms to the end of "d" at 400 ms, so the length is 200 ms as well.
  EXPECT_EQ(merged.words[2].range, (TimeRange{at(200), at(200)}));
  // The merge has already consumed "d", so the drop at 300 ms finds no word and is handed back
  // instead of being lost.
  EXPECT_EQ(merged.unused, (std::vector<TranscriptEdit>{TranscriptEdit{TranscriptEdit::Drop{at(300)}}}));
  // Two edits with one `at`: the first word takes the first, a later word with the
  // very same start the second; a merge of 1 keeps the word.
  std::vector<Word> twice = {word("x", 0, 10), word("y", 0, 10), word("z", 10, 10)};
  auto two = apply_transcript_edits(twice, std::vector<TranscriptEdit>{
                                               TranscriptEdit{TranscriptEdit::Reword{at(0), "X"}},
                                               TranscriptEdit{TranscriptEdit::Reword{at(0), "Y"}},
                                               TranscriptEdit{TranscriptEdit::Merge{at(10), 1}},
                                           });
  ASSERT_EQ(two.words.size(), 3u);
  // An edit is spent on one word. Without that both words would become "X" and the second reword
  // would be left over.
  EXPECT_EQ(two.words[0].text, "X");
  EXPECT_EQ(two.words[1].text, "Y");
  // The whole word is compared, so a merge of one must leave range and confidence alone too.
  EXPECT_EQ(two.words[2], twice[2]);
  EXPECT_TRUE(two.unused.empty());
  // Matching is field-wise: 2/20 s is not the 1/10 s a word starts at.
  auto none =
      apply_transcript_edits(words, std::vector<TranscriptEdit>{TranscriptEdit{TranscriptEdit::Drop{Time{2, 20}}}});
  // All four words come back unchanged, and the edit that matched nothing is reported as unused.
  EXPECT_EQ(none.words, words);
  ASSERT_EQ(none.unused.size(), 1u);
}

}  // namespace
}  // namespace quarn::core
