// Random documents through caption paging: random transcripts (repeated and unreduced
// start times, non-speech words, NaN confidences), corrections, clip speeds, solo and
// mute, and layouts, each checked against the rules the pages must keep and against
// the plain scan of the edit list.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/captions/bake.hpp"
#include "quarn/core/captions/pages.hpp"
#include "quarn/core/captions/sequence_pages.hpp"
#include "quarn/platform/utf8.hpp"
#include "support/edit_fixture.hpp"
#include "support/transcript_edit_scan.hpp"

namespace quarn::core {
namespace {

// The sanitizer tree runs the same property on fewer documents.
#if defined(QUARN_SANITIZED_TREE)
constexpr int kCases = 10'000;
#else
constexpr int kCases = 100'000;
#endif

// NaN counts as equal to NaN. The random transcripts hold NaN confidences, and plain equality
// would report a difference between identical words.
bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Spelled out field by field because of the confidence, which needs same_float.
bool same_word(const Word& a, const Word& b) {
  return a.text == b.text && a.range == b.range && same_float(a.confidence, b.confidence) &&
         a.non_speech == b.non_speech;
}

// Source and source start are part of the match, so a word with the right text from the wrong
// place in a transcript, or from the other transcript, isn't accepted.
bool same_caption_word(const CaptionWord& a, const CaptionWord& b) {
  return a.text == b.text && a.source_id == b.source_id && a.range == b.range && a.source_start == b.source_start &&
         same_float(a.confidence, b.confidence);
}

// Field-wise, so that 1/2 and 2/4 differ where the lists are compared.
bool caption_word_less(const CaptionWord& a, const CaptionWord& b) {
  // Start times decide first, by value. Ties go to the key, which leaves the confidence out
  // because NaN would break the strict ordering a sort needs; words that differ in nothing else
  // keep their order under the stable sort.
  if (a.range.start < b.range.start) return true;
  if (b.range.start < a.range.start) return false;
  const auto key = [](const CaptionWord& w) {
    return std::tuple(w.source_id, w.source_start.num, w.source_start.den, w.range.duration.num, w.range.duration.den,
                      w.text);
  };
  return key(a) < key(b);
}

// All randomness comes from this one engine, so adding, removing or reordering a draw changes
// every document after it. The standard doesn't fix the algorithm of uniform_int_distribution, so
// a case number can mean another document under another standard library.
struct Rng {
  std::mt19937_64 gen;
  // Both ends are included.
  int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
  // The draw is 0 to 99, so chance(15) holds for the 15 values 0 to 14, chance(0) never and
  // chance(100) always.
  bool chance(int percent) { return in(0, 99) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    // The list must not be empty: the upper bound would be -1, below the lower one, which the
    // distribution doesn't allow.
    return v[static_cast<std::size_t>(in(0, static_cast<int>(v.size()) - 1))];
  }
  // A time on a coarse grid, sometimes written unreduced as a cache file may hold it.
  Time time(int max_tenths) {
    // With 25 tenths the unreduced form is 250/100, the same 2.5 seconds with a different
    // numerator and denominator. Zero can be drawn too, so callers get empty durations and gaps.
    const int tenths = in(0, max_tenths);
    if (chance(15)) return Time{std::int64_t(tenths) * 10, 100};
    return Time::create(tenths, 10);
  }
};

// Mixes sentence ends, a closing quote after the period, a lone bracket, an empty text and letters
// of more than one byte. The longest has 14 characters while random_layout allows lines of 0 to
// 14, so single words are often wider than a line.
const std::vector<std::string> kTexts = {
    "a", "hello", "world.",     "n\u00e9",      "\u00e0",   "why?", "\"so.\"",
    ")", "",      "wait\u2026", "abcdefghijkl", "[laughs]", "x!",   "long-word-here"};

// Start times never go down, as each word adds zero or more to the last start. Durations are drawn
// separately, so words can be empty or run into the next one.
Transcript random_transcript(Rng& r) {
  Transcript t{"en", "tiny", {}};
  const int n = r.in(0, 10);
  Time at = r.time(5);
  for (int i = 0; i < n; ++i) {
    if (!r.chance(15)) at = at + r.time(8);  // sometimes the same start again
    const float conf = r.chance(10) ? std::numeric_limits<float>::quiet_NaN() : float(r.in(0, 100)) / 100.0f;
    t.words.push_back(Word{r.pick(kTexts), TimeRange{at, r.time(9)}, conf, r.chance(15)});
  }
  return t;
}

// Three in four edits aim at the start of a real word when there is one, and the rest at any time
// up to 6 seconds. Several edits may hit the same word, and a merge count of 0 is possible.
std::vector<TranscriptEdit> random_edits(Rng& r, const Transcript& t) {
  std::vector<TranscriptEdit> edits;
  const int n = r.in(0, 5);
  for (int i = 0; i < n; ++i) {
    Time at = r.time(60);
    if (!t.words.empty() && r.chance(75)) {
      at = r.pick(t.words).range.start;
      // The same value in another form names no word.
      if (r.chance(10)) at = Time{at.num * 2, at.den * 2};
    }
    switch (r.in(0, 2)) {
      case 0: edits.push_back(TranscriptEdit{TranscriptEdit::Reword{at, r.pick(kTexts)}}); break;
      case 1: edits.push_back(TranscriptEdit{TranscriptEdit::Drop{at}}); break;
      default: edits.push_back(TranscriptEdit{TranscriptEdit::Merge{at, std::uint32_t(r.in(0, 4))}}); break;
    }
  }
  return edits;
}

// Limits are drawn independently and may be zero or contradict each other, such as a min_page of 1
// second with a max_page of 0.2. The paging rules have to hold for these as well.
CaptionLayout random_layout(Rng& r) {
  CaptionLayout l;
  if (r.chance(50)) {
    l.grouping = Grouping{Grouping::Words{std::uint32_t(r.in(0, 4))}};
  } else {
    l.grouping = Grouping{Grouping::Lines{std::uint32_t(r.in(0, 2)), std::uint32_t(r.in(0, 14))}};
  }
  l.gap_threshold = r.time(10);
  l.min_page = r.time(10);
  l.max_page = r.time(30);
  l.break_on_punctuation = r.chance(50);
  return l;
}

// Transcripts are kept beside the project, keyed by source id, as the page builder takes them.
// seq() refers into the project, so the document must outlive the reference.
struct RandomDoc {
  Project project = Project::create();
  std::map<std::string, Transcript> transcripts;
  Sequence& seq() { return project.sequences[0]; }
};

RandomDoc random_doc(Rng& r) {
  // Normal speed has two entries of ten. Zero, negative and NaN speeds are included because a
  // document may hold them, and the two at the end are extremes.
  static const std::vector<float> kSpeeds = {
      1.0f, 1.0f, 2.0f, 0.5f, 1.5f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0.013f, 150.0f};
  RandomDoc d;
  for (const char* id : {"m1", "m2"}) {
    MediaItem item;
    item.id = id;
    item.duration = fixtures::secs(60);
    if (r.chance(80)) d.transcripts[id] = random_transcript(r);
    // The index operator adds an empty transcript when none was drawn above. A source therefore
    // lacks a transcript only when both draws fail, about 4 in 100.
    if (r.chance(80)) item.transcript_edits = random_edits(r, d.transcripts[id]);
    // Clips can name a source that isn't in the bin; its words then play without corrections.
    if (r.chance(90)) d.project.media_bin.insert(item);
  }
  const int lanes = r.in(1, 3);
  for (int i = 0; i < lanes; ++i) append_lane(d.seq());
  for (Track& track : d.seq().tracks) {
    track.muted = r.chance(15);
    track.solo = r.chance(15);
    track.locked = r.chance(10);
    Time start = r.time(20);
    const int clips = r.in(0, 3);
    for (int c = 0; c < clips; ++c) {
      const Time in = r.time(30);
      // The ids are "c0", "c1" and so on, and must not begin with "caption", the prefix by which
      // the test counts baked titles.
      Clip clip = fixtures::media("c" + std::to_string(c), in, in + r.time(40), start, r.pick(kSpeeds),
                                  r.chance(50) ? "m1" : "m2");
      clip.media()->freeze_frame = r.chance(5);
      // The step ignores the clip's length, so clips on one track can overlap or leave gaps.
      start = start + r.time(30);
      track.clips.mut().push_back(std::move(clip));
    }
  }
  d.seq().captions.layout = random_layout(r);
  return d;
}

// The words each used track plays, by the plain scan, in the order the pages hold them.
std::vector<CaptionWord> expected_words(const RandomDoc& d, std::vector<TranscriptEdit>& unmatched) {
  const Sequence& seq = d.project.sequences[0];
  // A solo on an audio track silences the audio tracks without one; a solo on another kind of
  // track has no effect. Mute wins even on a soloed track.
  const bool any_solo =
      std::ranges::any_of(seq.tracks, [](const Track& t) { return t.kind == TrackKind::Audio && t.solo; });
  std::vector<CaptionWord> out;
  for (const Track& track : seq.tracks) {
    if (track.kind != TrackKind::Audio || track.muted || (any_solo && !track.solo)) continue;
    for (const Clip& clip : track.clips) {
      const MediaContent* m = clip.media();
      const auto t = d.transcripts.find(m->source_id);
      // Skipped clips add no words, and their source's corrections aren't counted as unmatched on
      // their account.
      if (m->freeze_frame || t == d.transcripts.end()) continue;
      const TimeRange source{m->src_in, m->src_out - m->src_in};
      std::vector<Word> words;
      // Both ranges are half-open. With a source range of 1.0 to 3.0, a word at 0.5 to 1.0 is out,
      // and one at 0.8 to 1.2 is taken whole.
      for (const Word& w : t->second.words)
        if (w.range.start < source.end() && source.start < w.range.end()) words.push_back(w);
      // Corrections run on the words this clip plays, not on the whole transcript, so one aimed at
      // a word outside the clip is reported as unused.
      if (const MediaItem* item = d.project.media_bin.get(m->source_id)) {
        AppliedTranscriptEdits applied = reference::apply_transcript_edits_by_scan(words, item->transcript_edits);
        // Each unused edit is listed once, in the order first met. The test compares this list
        // with the builder's by position, so the order counts.
        for (const TranscriptEdit& e : applied.unused)
          if (std::ranges::find(unmatched, e) == unmatched.end()) unmatched.push_back(e);
        words = std::move(applied.words);
      }
      for (const Word& w : words) {
        // Non-speech words are dropped only now, after the corrections, because an edit may still
        // match one of them.
        if (w.non_speech) continue;
        if (auto range = map_word_to_timeline(clip, w.range, source))
          out.push_back(CaptionWord{w.text, m->source_id, *range, w.range.start, w.confidence});
      }
    }
  }
  return out;
}

// Each span, read back from the text by scalar index, is its word's text.
void expect_spans_index_text(const CaptionPage& page) {
  // Spans count Unicode scalars while the text is in bytes, so offsets maps one to the other. For
  // "né" it becomes 0, 1, 3, and the span 0 to 2 covers bytes 0 to 3.
  const CaptionText t = CaptionPage::text_with_spans(page.words);
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < t.text.size();) {
    offsets.push_back(i);
    char32_t cp = 0;
    std::size_t len = 0;
    platform::decode_utf8(t.text, i, cp, len);
    // Moves on by at least one byte, so the loop ends even if the decoder reports a length of
    // zero.
    i += std::max<std::size_t>(len, 1);
  }
  // The end of the text gets an entry of its own, since a span may end after the last character.
  offsets.push_back(t.text.size());
  // A failed ASSERT leaves only this helper; the test is marked as failed but carries on with the
  // next page.
  ASSERT_EQ(t.spans.size(), page.words.size());
  for (std::size_t w = 0; w < page.words.size(); ++w) {
    const auto [s, e] = t.spans[w];
    ASSERT_LE(e, offsets.size() - 1);
    EXPECT_EQ(t.text.substr(offsets[s], offsets[e] - offsets[s]), page.words[w].text);
  }
}

// Walks from the last page back, so where pages overlap the later one wins. A page holds its start
// but not its end.
const CaptionPage* page_at_by_scan(const CaptionPageSet& set, Time t) {
  for (std::size_t i = set.pages.size(); i-- > 0;)
    if (set.pages[i].range.start <= t && t < set.pages[i].range.end()) return &set.pages[i];
  return nullptr;
}

// Clips that only touch, one ending where the other starts, don't overlap.
bool overlap(const Clip& a, const Clip& b) {
  return a.timeline_start < b.timeline_end() && b.timeline_start < a.timeline_end();
}

TEST(CaptionProperty, RandomDocumentsKeepThePagingRules) {
  // The seed is fixed, so a run can be repeated. The engine's state carries over from case to
  // case, so reaching case n means generating all those before it.
  Rng r{std::mt19937_64(20261216)};
  for (int n = 0; n < kCases; ++n) {
    RandomDoc d = random_doc(r);
    const Sequence& seq = d.seq();
    const CaptionLayout& layout = seq.captions.layout;
    SCOPED_TRACE(::testing::Message() << "case " << n);

    // The indexed edits give what the scan gives, for every source.
    for (const auto& [id, transcript] : d.transcripts) {
      const MediaItem* item = d.project.media_bin.get(id);
      if (item == nullptr) continue;
      const auto fast = apply_transcript_edits(transcript.words, item->transcript_edits);
      const auto scan = reference::apply_transcript_edits_by_scan(transcript.words, item->transcript_edits);
      // Compared with same_word because the texts come with NaN confidences, which the words' own
      // equality would reject.
      ASSERT_TRUE(std::ranges::equal(fast.words, scan.words, same_word));
      ASSERT_EQ(fast.unused, scan.unused);
    }

    const CaptionPageSet set = build_sequence_caption_pages(seq, seq.captions, d.transcripts, d.project);
    std::vector<TranscriptEdit> unmatched;
    std::vector<CaptionWord> want = expected_words(d, unmatched);
    ASSERT_EQ(set.unmatched_edits, unmatched);

    // Sorted pages, every speech word on one page, durations within the limits.
    std::vector<CaptionWord> got;
    for (std::size_t i = 0; i < set.pages.size(); ++i) {
      const CaptionPage& p = set.pages[i];
      // Equal starts are allowed, as repeated word times can put two pages at the same point.
      if (i > 0) ASSERT_FALSE(p.range.start < set.pages[i - 1].range.start);
      ASSERT_FALSE(p.range.duration < Time::ZERO);
      ASSERT_FALSE(layout.max_page < p.range.duration);
      // Only checked as an upper bound: no page may be longer than the set claims.
      ASSERT_FALSE(set.longest_page < p.range.duration);
      ASSERT_FALSE(p.words.empty());
      got.insert(got.end(), p.words.begin(), p.words.end());
      expect_spans_index_text(p);
    }
    // The expected words are listed track by track and the pages by time, so both are sorted
    // before the comparison. Duplicates stay in, so a word lost or placed on two pages fails.
    std::ranges::stable_sort(want, caption_word_less);
    std::ranges::stable_sort(got, caption_word_less);
    ASSERT_TRUE(std::ranges::equal(got, want, same_caption_word));

    // The lookup equals the scan at every page edge and between them.
    for (const CaptionPage& p : set.pages) {
      // The end belongs to no page by its own range, and the last probe falls a millisecond before
      // the start. The results are compared as pointers, so the lookup must find the very same
      // page and not one that merely looks alike.
      for (const Time t : {p.range.start, p.range.end(), p.range.start + Time{1, 20}, p.range.start - Time{1, 1000}})
        ASSERT_EQ(caption_page_at(set, t), page_at_by_scan(set, t));
    }

    // Baked, the pages never overlap a clip of the track they land on.
    Sequence baked = seq;
    // Tracks below this index were there before the bake; the check on locked tracks applies to
    // them alone.
    const std::size_t before = baked.tracks.size();
    const std::size_t added = bake_captions_to_titles(baked, set);
    std::size_t texts = 0;
    // A page made up of empty words has no text to show and gets no title, so it is left out of
    // the expected count.
    for (const CaptionPage& p : set.pages) texts += CaptionPage::text_with_spans(p.words).text.empty() ? 0 : 1;
    ASSERT_EQ(added, texts);
    std::size_t found = 0;
    for (std::size_t t = 0; t < baked.tracks.size(); ++t) {
      const auto& clips = baked.tracks[t].clips;
      for (std::size_t i = 0; i < clips.size(); ++i) {
        if (!clips[i].id.starts_with("caption")) continue;
        ++found;
        ASSERT_EQ(baked.tracks[t].kind, TrackKind::Video);
        ASSERT_FALSE(t < before && baked.tracks[t].locked);
        // Each title is checked against the other clips on its track. The random clips may overlap
        // one another and aren't checked here.
        for (std::size_t j = 0; j < clips.size(); ++j) ASSERT_TRUE(i == j || !overlap(clips[i], clips[j]));
      }
    }
    // Finding fewer would mean the bake reported titles it didn't place, or gave them ids without
    // the prefix.
    ASSERT_EQ(found, added);
  }
}

}  // namespace
}  // namespace quarn::core
