// Caption paging: the words a sequence plays, their corrections, pages, lookups and
// the bake into title clips.
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/captions/bake.hpp"
#include "quarn/core/captions/pages.hpp"
#include "quarn/core/captions/sequence_pages.hpp"
#include "support/edit_fixture.hpp"

namespace quarn::core {
namespace {

using fixtures::secs;

// Whole milliseconds keep expected values easy to check by hand. A TimeRange built from two of
// these is a start and a length, not a start and an end, so {ms(1000), ms(1200)} ends at 2200 ms.
Time ms(std::int64_t n) { return Time::from_millis(n); }

// Uses start_ms both for the place on the timeline and for the time in the source, as if the clip
// played from zero at normal speed. Tests that need the two to differ go through Doc and real
// clips instead.
CaptionWord cw(std::string text, std::int64_t start_ms, std::int64_t length_ms) {
  return CaptionWord{std::move(text), "m1", TimeRange{ms(start_ms), ms(length_ms)}, ms(start_ms), 1.0f};
}

// Builds a transcript word, whose range is in source time. Taking Time values rather than
// milliseconds lets a test pass an unreduced fraction such as 50/100 and check that its fields
// survive.
Word word(std::string text, Time start, Time length, float confidence = 1.0f, bool non_speech = false) {
  return Word{std::move(text), TimeRange{start, length}, confidence, non_speech};
}

// Reduces each page to its words joined by spaces, so one comparison checks both where the pages
// break and which text they hold.
std::vector<std::string> page_texts(const std::vector<CaptionPage>& pages) {
  std::vector<std::string> out;
  for (const CaptionPage& p : pages) out.push_back(CaptionPage::text_with_spans(p.words).text);
  return out;
}

TEST(CaptionPaging, SentenceEnds) {
  struct Case {
    const char* text;
    bool ends;
  };
  // Closing quotes and brackets are skipped to find the mark before them, so a text made only of
  // closers ends nothing. A full stop inside a word does not count either. The last row holds the
  // first two bytes of the three-byte UTF-8 ellipsis, which must not be taken for a whole one.
  const Case cases[] = {
      {"world.", true}, {"you?", true},       {"wow!", true},     {"so\u2026", true},   {"said.\"", true},
      {"(yes.)", true}, {"end.\u00bb", true}, {"it.'\"]}", true}, {")", false},         {"\"')]}", false},
      {"", false},      {"word", false},      {"a.b", false},     {"x\xE2\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ends_sentence(c.text), c.ends) << c.text;
}

TEST(CaptionPaging, RunsGroupingAndPageLimits) {
  CaptionLayout words3;  // the default layout: 3 words, 0.6 s gap, 0.3 to 2.5 s
  CaptionLayout lines;
  // Two lines of ten characters give a page room for 20, and the space joining two words counts
  // towards it.
  lines.grouping = Grouping{Grouping::Lines{2, 10}};
  lines.break_on_punctuation = false;
  struct Case {
    const char* what;
    CaptionLayout layout;
    std::vector<CaptionWord> words;
    std::vector<std::string> pages;
  };
  // The silence runs from the end of one word to the start of the next: 690 - 100 = 590 ms stays
  // under the limit, while 700 - 100 = 600 ms reaches it and splits. In the accented row, ten
  // letters, a space and three letters make 14 characters but 27 bytes, so counting bytes would
  // wrongly overflow the 20. The long word has 25 letters and must neither be cut nor share its
  // page with a neighbour.
  const std::vector<Case> cases = {
      {"a silence of 0.59 s keeps one run", words3, {cw("a", 0, 100), cw("b", 690, 100)}, {"a b"}},
      {"a silence of exactly 0.6 s starts a page", words3, {cw("a", 0, 100), cw("b", 700, 100)}, {"a", "b"}},
      {"overlapping words never split", words3, {cw("a", 0, 900), cw("b", 100, 100)}, {"a b"}},
      {"a full stop closes a page before the word limit",
       words3,
       {cw("Hello", 0, 200), cw("world.", 200, 200), cw("How", 400, 200), cw("are", 600, 200), cw("you?", 800, 200)},
       {"Hello world.", "How are you?"}},
      {"three words a page",
       words3,
       {cw("a", 0, 10), cw("b", 10, 10), cw("c", 20, 10), cw("d", 30, 10)},
       {"a b c", "d"}},
      {"lines 2 x 10: 10 + 1 + 3 fits, + 1 + 7 does not",
       lines,
       {cw("abcdefghij", 0, 10), cw("abc", 10, 10), cw("abcdefg", 20, 10)},
       {"abcdefghij abc", "abcdefg"}},
      {"lines 2 x 10: 10 + 1 + 9 fills one page exactly, the first word with no space",
       lines,
       {cw("abcdefghij", 0, 10), cw("abcdefghi", 10, 10)},
       {"abcdefghij abcdefghi"}},
      {"characters, not bytes",
       lines,
       {cw("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 0, 10), cw("\u00e0\u00e0\u00e0", 10, 10)},
       {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9 \u00e0\u00e0\u00e0"}},
      {"a word past the capacity stands alone",
       lines,
       {cw("a", 0, 10), cw("abcdefghijklmnopqrstuvwxy", 10, 10), cw("b", 20, 10)},
       {"a", "abcdefghijklmnopqrstuvwxy", "b"}},
  };
  // The row's description is printed on failure, since all rows share this one expectation.
  for (const Case& c : cases) {
    EXPECT_EQ(page_texts(build_caption_pages(c.words, c.layout)), c.pages) << c.what;
  }

  // Page lengths: a lone 0.1 s page shows for min_page, one followed 0.2 s after its
  // start by the next page of the track until that page, a 4 s page for max_page.
  const auto lone = build_caption_pages(std::vector{cw("Hi.", 0, 100)}, words3);
  // The size is asserted, not just expected, because the next line indexes the vector and must not
  // run when it is empty.
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0].range, (TimeRange{ms(0), ms(300)}));
  const auto cut = build_caption_pages(std::vector{cw("Hi.", 0, 100), cw("there", 200, 100)}, words3);
  ASSERT_EQ(cut.size(), 2u);
  // The full stop closes the first page, although the silence before the next word is only 100 ms.
  // Its minimum of 300 ms would then run past the second page's start at 200 ms, so it is cut
  // there.
  EXPECT_EQ(cut[0].range, (TimeRange{ms(0), ms(200)}));
  EXPECT_EQ(cut[1].range, (TimeRange{ms(200), ms(300)}));
  const auto long_page = build_caption_pages(std::vector{cw("long", 1000, 2000), cw("talk", 3000, 2000)}, words3);
  ASSERT_EQ(long_page.size(), 1u);
  // The words touch at 3000 ms and form one page from 1000 to 5000 ms. Capped at 2.5 s, it leaves
  // the screen at 3500 ms while the second word is still being spoken.
  EXPECT_EQ(long_page[0].range, (TimeRange{ms(1000), ms(2500)}));
}

TEST(CaptionPaging, PageLookupsAndSpans) {
  CaptionPage a = CaptionPage::from_words({cw("one", 1000, 500), cw("two", 1800, 400)});
  // The range goes from the first word's start to the last word's end, silence included: 1800 +
  // 400 - 1000 = 1200 ms.
  EXPECT_EQ(a.range, (TimeRange{ms(1000), ms(1200)}));
  EXPECT_EQ(a.word_at(ms(1000)), 0u);
  EXPECT_EQ(a.word_at(ms(1600)), std::nullopt) << "no active word between words";
  EXPECT_EQ(a.word_at(ms(1800)), 1u);
  EXPECT_EQ(CaptionPage::from_words({}).range, (TimeRange{}));

  // Two tracks' pages overlap: the later start wins inside both.
  CaptionPage b = CaptionPage::from_words({cw("other", 1500, 1500)});
  CaptionPage c = CaptionPage::from_words({cw("later", 9000, 100)});
  // The pages are handed over latest first, so finding the earliest page at index 0 shows that the
  // set sorts them by start.
  const CaptionPageSet set = CaptionPageSet::from_pages({c, b, a}, {}, CaptionStyle{}, true);
  ASSERT_EQ(set.pages.size(), 3u);
  EXPECT_EQ(set.pages[0], a);
  // The three pages last 1200, 1500 and 100 ms.
  EXPECT_EQ(set.longest_page, ms(1500));
  EXPECT_EQ(caption_page_at(set, ms(1200)), &set.pages[0]);
  // At 1600 ms both the page covering 1000 to 2200 and the one covering 1500 to 3000 are showing.
  EXPECT_EQ(caption_page_at(set, ms(1600)), &set.pages[1]);
  EXPECT_EQ(caption_page_at(set, ms(2900)), &set.pages[1]);
  // A page's end is exclusive: 2900 ms still finds the second page, but 3000 ms finds nothing.
  EXPECT_EQ(caption_page_at(set, ms(3000)), nullptr);
  EXPECT_EQ(caption_page_at(set, ms(999)), nullptr);
  EXPECT_EQ(caption_page_at(CaptionPageSet::create(), ms(0)), nullptr);

  const CaptionText spans = CaptionPage::text_with_spans(std::vector{cw("n\u00e9", 0, 1), cw("\u00e0", 1, 1)});
  EXPECT_EQ(spans.text, "n\u00e9 \u00e0");
  // Spans are start and exclusive end in characters, leaving out the joining space. In bytes they
  // would have been {0, 3} and {4, 6}.
  EXPECT_EQ(spans.spans, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {3, 4}}));
  EXPECT_EQ(CaptionPage::text_with_spans({}), CaptionText{});
}

TEST(CaptionPaging, MappingThroughClips) {
  // The clip plays source seconds 8 to 20 from timeline second 100 at double speed, so source
  // distances and lengths halve on the timeline.
  Clip fast = fixtures::media("c", secs(8), secs(20), secs(100), 2.0f);
  const TimeRange source{secs(8), secs(12)};
  // The word starts 2 s into the played source, which is 1 s on the timeline, and its one second
  // shrinks to a half.
  EXPECT_EQ(map_word_to_timeline(fast, TimeRange{secs(10), secs(1)}, source),
            (TimeRange{secs(101), Time::create(1, 2)}));
  // A word begun before src_in shows from the clip's start, only its rest mapped.
  EXPECT_EQ(map_word_to_timeline(fast, TimeRange{secs(7), secs(2)}, source),
            (TimeRange{secs(100), Time::create(1, 2)}));
  EXPECT_EQ(map_word_to_timeline(fast, TimeRange{secs(20), secs(1)}, source), std::nullopt) << "only touches the end";
  // A speed that is zero, negative, infinite or not a number is treated as 1: the word lands at
  // 100 + (10 - 8) = 102 s and keeps its full second.
  for (const float odd : {0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    fast.media()->speed = odd;
    EXPECT_EQ(map_word_to_timeline(fast, TimeRange{secs(10), secs(1)}, source), (TimeRange{secs(102), secs(1)})) << odd;
  }
  // The result is the distance from the first time to the last, divided by the speed: here 2/3 -
  // 1/3 = 1/3 as an exact fraction. At speed 3 below, one second gives the same value as
  // converting 1.0 / 3.0 from floating point.
  EXPECT_EQ(scale_source_offset(Time{1, 3}, 1.0f, Time{2, 3}), (Time{1, 3})) << "speed 1 stays exact";
  EXPECT_EQ(scale_source_offset(Time{0, 1}, 3.0f, Time{1, 1}), time_from_secs(1.0 / 3.0));
}

// One audio track (track 1) per lane; clips of "m1" unless named otherwise.
struct Doc {
  Project project = Project::create();
  std::map<std::string, Transcript> transcripts;
  // Relies on a newly created project already holding a sequence.
  Sequence& seq() { return project.sequences[0]; }

  // Lane i takes tracks 2i and 2i + 1, the second being the audio one, so three lanes put audio on
  // tracks 1, 3 and 5.
  explicit Doc(std::size_t lanes = 1) {
    for (std::size_t i = 0; i < lanes; ++i) append_lane(seq());
    MediaItem item;
    item.id = "m1";
    item.duration = secs(60);
    project.media_bin.insert(item);
  }
  // The bin hands out a pointer to a const item, but the tests must change the edits in the
  // project itself, where build() finds them. The constructor has already inserted "m1", so the
  // lookup has something to return.
  std::vector<TranscriptEdit>& edits() { return const_cast<MediaItem*>(project.media_bin.get("m1"))->transcript_edits; }
  // Pages are computed afresh on each call, so a test can change tracks or edits and build again
  // to see the effect.
  CaptionPageSet build() { return build_sequence_caption_pages(seq(), seq().captions, transcripts, project); }
};

TEST(CaptionPaging, SequencePagesFromTracksAndEdits) {
  Doc doc(3);
  doc.transcripts["m1"] = Transcript{"en",
                                     "tiny",
                                     {word("Hello", secs(1), Time{1, 2}), word("[music]", secs(2), secs(1), 1.0f, true),
                                      word("again.", secs(4), Time{1, 2})}};
  // Each clip starts 20 s after the one before it, so a page's start time tells which clip it came
  // from.
  fixtures::put(doc.seq(), 1, fixtures::media("a", secs(0), secs(10), secs(0)));
  fixtures::put(doc.seq(), 3, fixtures::media("b", secs(0), secs(10), secs(20)));
  fixtures::put(doc.seq(), 5, fixtures::media("frozen", secs(0), secs(10), secs(40))).media()->freeze_frame = true;
  fixtures::put(doc.seq(), 0, fixtures::media("video", secs(0), secs(10), secs(60)));
  fixtures::put(doc.seq(), 5, fixtures::media("untranscribed", secs(0), secs(10), secs(80), 1.0f, "m2"));
  doc.seq().captions.enabled = true;
  // The transcript has words at 1, 2 and 4 s. The reword therefore finds its word, and the drop at
  // 7 s finds none.
  doc.edits() = {TranscriptEdit{TranscriptEdit::Reword{secs(1), "Hi"}}, TranscriptEdit{TranscriptEdit::Drop{secs(7)}}};

  CaptionPageSet set = doc.build();
  EXPECT_TRUE(set.enabled);
  // Both audio clips play the source: the edit matching no word is listed once, and the
  // non-speech word, the freeze frame, the video track and the clip without a
  // transcript give nothing.
  EXPECT_EQ(set.unmatched_edits, (std::vector<TranscriptEdit>{TranscriptEdit{TranscriptEdit::Drop{secs(7)}}}));
  // "Hi" ends at 1.5 s and "again." starts at 4 s, a silence long enough to give each its own page
  // in both clips.
  EXPECT_EQ(page_texts(set.pages), (std::vector<std::string>{"Hi", "again.", "Hi", "again."}));
  // The third page comes from the clip at 20 s, whose first word lies 1 s into the source.
  EXPECT_EQ(set.pages[2].range.start, secs(21));
  // A caption word keeps its source time and source id beside its timeline range, which is what a
  // later correction needs to find the transcript word.
  EXPECT_EQ(set.pages[0].words[0].source_start, secs(1));
  EXPECT_EQ(set.pages[0].words[0].source_id, "m1");

  // A soloed track silences the others; a muted one never speaks.
  doc.seq().tracks[3].solo = true;
  EXPECT_EQ(page_texts(doc.build().pages), (std::vector<std::string>{"Hi", "again."}));
  // The track is still soloed, so the others stay silent, and muting takes away the only one left.
  doc.seq().tracks[3].muted = true;
  EXPECT_TRUE(doc.build().pages.empty());
  // With all three audio tracks replaced by video tracks, nothing in the sequence can speak. The
  // build must then give an empty set that can still be looked up.
  doc.seq().tracks[3] = Track::create("x", TrackKind::Video);
  doc.seq().tracks[1] = Track::create("y", TrackKind::Video);
  doc.seq().tracks[5] = Track::create("z", TrackKind::Video);
  const CaptionPageSet none = doc.build();
  EXPECT_TRUE(none.pages.empty());
  EXPECT_EQ(caption_page_at(none, secs(1)), nullptr);
}

TEST(CaptionPaging, CorrectionsMatchFieldWise) {
  // A word read from a cache file as 50/100 s: a correction made from the caption word
  // carries the same fields and matches; one at 1/2 s names another time.
  Doc doc;
  doc.transcripts["m1"] = Transcript{"en", "tiny", {word("helo", Time{50, 100}, Time{1, 10})}};
  fixtures::put(doc.seq(), 1, fixtures::media("a", secs(0), secs(10), secs(0)));
  // Copied by value, because the page set is a temporary that is gone once this statement ends.
  const CaptionWord shown = doc.build().pages.at(0).words.at(0);
  EXPECT_EQ(shown.source_start, (Time{50, 100}));
  // The spaces around the correction are trimmed, as the page text "hello" below shows.
  record_transcript_edit(doc.edits(), transcript_edit_from_correction(shown.source_start, " hello "));
  doc.edits().push_back(TranscriptEdit{TranscriptEdit::Reword{Time{1, 2}, "other"}});
  const CaptionPageSet set = doc.build();
  EXPECT_EQ(page_texts(set.pages), std::vector<std::string>{"hello"});
  EXPECT_EQ(set.unmatched_edits,
            (std::vector<TranscriptEdit>{TranscriptEdit{TranscriptEdit::Reword{Time{1, 2}, "other"}}}));

  // A clip playing 8..12 s of the source: a word ending at its in point or starting at
  // its out point is not played, so its correction matches nothing.
  struct Case {
    const char* what;
    Time start;
  };
  for (const Case& c : {Case{"ends at the in point", secs(7)}, Case{"starts at the out point", secs(12)}}) {
    Doc touching;
    // The second word lies well inside the clip, so the test can tell a word left out at the edge
    // from a clip that gives no pages at all.
    touching.transcripts["m1"] =
        Transcript{"en", "tiny", {word("touching", c.start, secs(1)), word("inside", secs(9), secs(1))}};
    fixtures::put(touching.seq(), 1, fixtures::media("a", secs(8), secs(12), secs(0)));
    touching.edits() = {TranscriptEdit{TranscriptEdit::Reword{c.start, "fixed"}}};
    const CaptionPageSet played = touching.build();
    EXPECT_EQ(page_texts(played.pages), std::vector<std::string>{"inside"}) << c.what;
    // The transcript does contain the word, yet its edit is reported unmatched, because only words
    // that are played count as matches.
    EXPECT_EQ(played.unmatched_edits, touching.edits()) << c.what;
  }
}

TEST(TranscriptEditsApplied, MergeAndRepeatedTimes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Word> words = {word("a", ms(0), ms(100), 0.9f, true), word("b", ms(100), ms(100), nan, true),
                                   word("c", ms(200), ms(100), 0.5f, false), word("d", ms(300), ms(100)),
                                   word("e", ms(400), ms(100))};
  // The count includes the word at the given time, so 3 joins "a", "b" and "c" and leaves five
  // words as three.
  auto merged = apply_transcript_edits(words, std::vector{TranscriptEdit{TranscriptEdit::Merge{ms(0), 3}}});
  ASSERT_EQ(merged.words.size(), 3u);
  EXPECT_EQ(merged.words[0].text, "a b c");
  EXPECT_EQ(merged.words[0].range, (TimeRange{ms(0), ms(300)}));
  // The merged words have 0.9, NaN and 0.5. "c" is also the only speech among them, which is
  // enough to make the result speech.
  EXPECT_EQ(merged.words[0].confidence, 0.5f) << "the smallest, a NaN ignored";
  EXPECT_FALSE(merged.words[0].non_speech) << "non-speech only when every merged word is";
  EXPECT_EQ(merged.words[1], words[3]);
  EXPECT_EQ(merged.words[2], words[4]);

  auto two = apply_transcript_edits(words, std::vector{TranscriptEdit{TranscriptEdit::Merge{ms(0), 2}}});
  EXPECT_TRUE(two.words[0].non_speech);
  EXPECT_EQ(two.words[0].confidence, 0.9f);

  // A merge on the last word consumes nothing and leaves it exactly as read.
  const std::vector<Word> unreduced = {word("only", ms(0), Time{0, 100})};
  // The merge asks for four words and only one exists. The comparison covers the whole word, so
  // even the length 0/100 must not be reduced.
  auto alone = apply_transcript_edits(unreduced, std::vector{TranscriptEdit{TranscriptEdit::Merge{ms(0), 4}}});
  EXPECT_EQ(alone.words, unreduced);

  // Out-of-order words: a merge ending before its start keeps the first word's range.
  const std::vector<Word> backwards = {word("late", ms(500), ms(100)), word("early", ms(100), ms(100))};
  // Joining would run from 500 ms to the second word's end at 200 ms, a negative length. Both
  // words are still consumed.
  auto kept = apply_transcript_edits(backwards, std::vector{TranscriptEdit{TranscriptEdit::Merge{ms(500), 2}}});
  ASSERT_EQ(kept.words.size(), 1u);
  EXPECT_EQ(kept.words[0].range, backwards[0].range);

  // Two rewords at one time: the first word at that time takes the first; with no
  // second word at that time the second is unused.
  const std::vector<TranscriptEdit> twice = {TranscriptEdit{TranscriptEdit::Reword{ms(100), "B1"}},
                                             TranscriptEdit{TranscriptEdit::Reword{ms(100), "B2"}}};
  auto one = apply_transcript_edits(words, twice);
  EXPECT_EQ(one.words[1].text, "B1");
  EXPECT_EQ(one.unused, std::vector{twice[1]});
  std::vector<Word> same_start = words;
  // Placed right behind "b" with the same start, giving the second reword a word of its own to
  // take.
  same_start.insert(same_start.begin() + 2, word("b'", ms(100), ms(50)));
  auto both = apply_transcript_edits(same_start, twice);
  EXPECT_EQ(both.words[1].text, "B1");
  EXPECT_EQ(both.words[2].text, "B2");
  EXPECT_TRUE(both.unused.empty());
}

TEST(CaptionBake, PagesBecomeTitleClips) {
  Sequence seq = fixtures::lanes(1);
  // The counter is raised before it is used, so the first id is 12, and it ends on the last number
  // given out.
  seq.next_id = 11;
  // The middle page has no text. It yields no clip and uses up no number, which is why the ids run
  // on without a gap.
  CaptionPageSet set = CaptionPageSet::from_pages(
      {CaptionPage::from_words({cw("one", 1000, 500), cw("two", 1500, 500)}),
       CaptionPage::from_words({cw("", 2500, 100)}), CaptionPage::from_words({cw("three", 3000, 500)})},
      {}, CaptionStyle{}, true);
  set.style.font_path = "quarn:inter";
  set.style.anchor = Anchor::TopCenter;
  EXPECT_EQ(bake_captions_to_titles(seq, set), 2u);
  ASSERT_EQ(seq.tracks.size(), 2u) << "the free lane is used";
  const auto& clips = seq.tracks[0].clips;
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].id, "caption12");
  EXPECT_EQ(clips[1].id, "caption13");
  EXPECT_EQ(seq.next_id, 13u);
  EXPECT_EQ(clips[0].timeline_start, ms(1000));
  EXPECT_EQ(clips[0].timeline_duration(), ms(1000));
  const auto& title = std::get<TitleContent>(clips[0].content).title;
  EXPECT_EQ(title.text, "one two");
  // The font size comes to 75.6.
  EXPECT_EQ(title.font_size, 1080.0f * 0.07f);
  EXPECT_EQ(title.color, (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(title.outline_px, 6.0f);
  EXPECT_EQ(title.anchor, Anchor::TopCenter);
  EXPECT_EQ(title.font_path, std::optional<std::string>("quarn:inter"));
  EXPECT_EQ(clips[0].fade_in, (Time{1, 200}));

  // An empty set changes nothing: no clip, no number used.
  EXPECT_EQ(bake_captions_to_titles(seq, CaptionPageSet::create()), 0u);
  EXPECT_EQ(seq.next_id, 13u);

  // The same pages again: the first lane is taken, so a new lane holds them (its
  // tracks take the counter's values 14 and 15).
  EXPECT_EQ(bake_captions_to_titles(seq, set), 2u);
  ASSERT_EQ(seq.tracks.size(), 4u);
  EXPECT_EQ(fixtures::ids_on(seq.tracks[2]), (std::vector<std::string>{"caption16", "caption17"}));

  // A locked free track is passed over.
  Sequence locked = fixtures::lanes(2);
  locked.tracks[0].locked = true;
  EXPECT_EQ(bake_captions_to_titles(locked, set), 2u);
  EXPECT_TRUE(locked.tracks[0].clips.empty());
  // The second lane starts at track 2, the first unlocked choice.
  EXPECT_EQ(locked.tracks[2].clips.size(), 2u);
}

TEST(CaptionBake, OverlappingTracksGetSeparateTracks) {
  // Pages of two speakers at once: the span's lane takes what fits and the overlapping
  // page moves to the next free track, never onto a clip.
  Sequence seq = fixtures::lanes(2);
  seq.next_id = 0;
  // This clip ends at 200 ms, long before the first page at 1000 ms, so its track still has room
  // for a page.
  fixtures::put(seq, 2, fixtures::title("busy", ms(0), ms(200)));
  const CaptionPageSet set = CaptionPageSet::from_pages(
      {CaptionPage::from_words({cw("left", 1000, 1000)}), CaptionPage::from_words({cw("right", 1500, 1000)}),
       CaptionPage::from_words({cw("after", 3000, 500)})},
      {}, CaptionStyle{}, true);
  EXPECT_EQ(bake_captions_to_titles(seq, set), 3u);
  // The pages run 1000 to 2000, 1500 to 2500 and 3000 to 3500 ms. The second overlaps the first
  // and moves away, while the third fits behind the first again. Ids follow page order, not track
  // order.
  EXPECT_EQ(fixtures::ids_on(seq.tracks[0]), (std::vector<std::string>{"caption1", "caption3"}));
  EXPECT_EQ(fixtures::ids_on(seq.tracks[2]), (std::vector<std::string>{"busy", "caption2"}));

  Sequence full = fixtures::lanes(1);
  // One clip covers the whole span of the pages, so the existing lane has no room for any of them.
  fixtures::put(full, 0, fixtures::title("busy", ms(0), ms(10000)));
  EXPECT_EQ(bake_captions_to_titles(full, set), 3u);
  // One new lane holds the two pages that do not overlap and a second holds the other: 2 + 2 + 2
  // tracks.
  ASSERT_EQ(full.tracks.size(), 6u) << "lanes added as needed";
  // Compares texts rather than ids, since the added tracks take numbers from the same counter.
  // std::get throws if a clip is not a title.
  const auto text_on = [&](std::size_t t) {
    std::vector<std::string> out;
    for (const Clip& c : full.tracks[t].clips) out.push_back(std::get<TitleContent>(c.content).title.text);
    return out;
  };
  EXPECT_EQ(text_on(2), (std::vector<std::string>{"left", "after"}));
  EXPECT_EQ(text_on(4), (std::vector<std::string>{"right"}));
}

}  // namespace
}  // namespace quarn::core
