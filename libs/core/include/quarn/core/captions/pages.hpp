#pragma once
// The folder captions/: timed caption pages made from transcripts, their bake into
// title clips, and the caption style presets file. Pure functions of the document's
// own records; the caption layer draws the pages and the Captions pane edits them.
//
// Pages. The words a sequence's audio clips play, corrected and mapped to timeline
// time, are grouped per track into pages (runs split at silences, then by words or by
// a character budget, closed at sentence ends) and each page is held on screen between
// the layout's minimum and maximum. Nothing here reports an error: a word that cannot
// be shown contributes nothing.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/core/document/caption_settings.hpp"
#include "quarn/core/document/transcript.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::core {

struct CaptionWord {
  std::string text;       // as shown, after corrections
  std::string source_id;  // the media item the word comes from
  TimeRange range;        // timeline time
  Time source_start;      // start in the source after corrections: the key a new correction uses
  float confidence = 1.0f;

  friend bool operator==(const CaptionWord&, const CaptionWord&) = default;
};

// A page's text and, per word, the [start, end) of its text in Unicode scalar values.
struct CaptionText {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> spans;

  friend bool operator==(const CaptionText&, const CaptionText&) = default;
};

struct CaptionPage {
  std::vector<CaptionWord> words;
  TimeRange range;  // timeline time

  // From the earliest word start to the latest word end (0 to 0 without words).
  static CaptionPage from_words(std::vector<CaptionWord> words);

  // The first word with start <= t < end; none between words.
  std::optional<std::size_t> word_at(Time t) const;

  // The texts joined by single spaces, with each word's span.
  static CaptionText text_with_spans(std::span<const CaptionWord> words);

  friend bool operator==(const CaptionPage&, const CaptionPage&) = default;
};

struct CaptionPageSet {
  std::vector<CaptionPage> pages;               // by range.start, stable
  std::vector<TranscriptEdit> unmatched_edits;  // each distinct correction once
  CaptionStyle style;
  bool enabled = false;
  // The longest page duration, which bounds the walk back of `caption_page_at`; set
  // by `from_pages`, so a set whose pages are changed afterwards must be made again.
  Time longest_page;

  // No pages, the default style, captions off.
  static CaptionPageSet create() { return {}; }
  // The pages sorted by start (stable) and their longest duration recorded.
  static CaptionPageSet from_pages(std::vector<CaptionPage> pages, std::vector<TranscriptEdit> unmatched_edits,
                                   CaptionStyle style, bool enabled);

  friend bool operator==(const CaptionPageSet&, const CaptionPageSet&) = default;
};

// Whether the text closes a sentence: after trailing closing quotes and brackets
// (" ' ) ] } »), it ends in . ! ? or …
bool ends_sentence(std::string_view text);

// Unicode scalar values of UTF-8 text; each ill-formed part counts as one (U+FFFD).
std::size_t scalar_count(std::string_view text);

// Pages of one track's words in timeline order, with the minimum and maximum applied
// against the next page of the same call only.
std::vector<CaptionPage> build_caption_pages(std::span<const CaptionWord> words, const CaptionLayout& layout);
// The same, moving the words into the pages.
std::vector<CaptionPage> build_caption_pages(std::vector<CaptionWord>&& words, const CaptionLayout& layout);

// The page showing at t: binary search on the starts, then a walk back that stops as
// soon as no earlier page can still be showing. When pages overlap the one that
// starts last wins. The pages must be sorted by start.
const CaptionPage* caption_page_at(const CaptionPageSet& set, Time t);

}  // namespace quarn::core
