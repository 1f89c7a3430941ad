/*
 * Groups timed caption words into pages and finds the page showing at a given time. Words are
 * first split into runs at silences, each run fills pages by word count or by character capacity,
 * and the minimum and maximum durations are then applied across all the pages together. A page set
 * sorts its pages by start and records the longest duration, which bounds the backward search of
 * the lookup. Lengths and spans count Unicode scalar values, not bytes.
 */
#include "quarn/core/captions/pages.hpp"

#include <algorithm>
#include <iterator>

#include "quarn/platform/utf8.hpp"

namespace quarn::core {

namespace {

// The scalar value that ends the text at `end` and where it starts; an ill-formed
// byte reads as U+FFFD, which neither closes nor ends a sentence.
char32_t last_scalar(std::string_view text, std::size_t end, std::size_t& start) {
  // A UTF-8 scalar takes at most four bytes, so looking further back is pointless. The caller must
  // pass `end` above zero, as `ends_sentence` does.
  const std::size_t lowest = end >= 4 ? end - 4 : 0;
  for (std::size_t s = end; s-- > lowest;) {
    char32_t cp = 0;
    std::size_t length = 0;
    // The decoded scalar has to finish exactly at `end`. For "a" followed by a stray continuation
    // byte, the "a" decodes but stops one byte short, so it is not taken for the last scalar.
    if (platform::decode_utf8(text, s, cp, length) && s + length == end) {
      start = s;
      return cp;
    }
  }
  start = end - 1;
  return U'\uFFFD';
}

bool is_closing(char32_t c) { return c == U'"' || c == U'\'' || c == U')' || c == U']' || c == U'}' || c == U'»'; }
bool is_sentence_end(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'…'; }

// A page being filled: where its words begin in the run, and what its character
// count would be.
struct OpenPage {
  std::size_t first = 0;
  std::size_t count = 0;
  // Includes the single spaces between words; stays 0 when pages are filled by word count.
  std::size_t chars = 0;
};

// The page's words are moved out of the run, which is not read again behind them.
void close_page(std::span<CaptionWord> run, OpenPage& open, std::size_t end, std::vector<CaptionPage>& out) {
  // Nothing is pending when a page was just closed after the run's last word, so the final call
  // from `page_run` adds no empty page.
  if (end > open.first) {
    out.push_back(CaptionPage::from_words(std::vector<CaptionWord>(std::make_move_iterator(run.begin() + open.first),
                                                                   std::make_move_iterator(run.begin() + end))));
  }
  open = OpenPage{end, 0, 0};
}

void page_run(std::span<CaptionWord> run, const CaptionLayout& layout, std::vector<CaptionPage>& out) {
  OpenPage open;
  if (const auto* words = std::get_if<Grouping::Words>(&layout.grouping.mode)) {
    const std::size_t per_page = std::max<std::uint32_t>(words->per_page, 1);
    for (std::size_t i = 0; i < run.size(); ++i) {
      ++open.count;
      // With six words per page, a run of eight without a sentence end gives pages of six and two.
      if (open.count >= per_page || (layout.break_on_punctuation && ends_sentence(run[i].text)))
        close_page(run, open, i + 1, out);
    }
  } else {
    const auto& lines = std::get<Grouping::Lines>(layout.grouping.mode);
    // Widened before multiplying, as the product of two 32-bit numbers may not fit in 32 bits.
    // Only the total counts here; where lines would wrap is not considered.
    const std::uint64_t capacity =
        std::uint64_t(std::max<std::uint32_t>(lines.max_lines, 1)) * std::max<std::uint32_t>(lines.max_cols, 1);
    for (std::size_t i = 0; i < run.size(); ++i) {
      const std::size_t n = scalar_count(run[i].text);
      // The 1 is the joining space. At capacity 10, words of 4 and 5 fill the page exactly (4 + 1
      // + 5), and a following word of 3 opens the next. A word longer than the capacity still gets
      // a page, because an empty page is not closed.
      if (open.count > 0 && open.chars + 1 + n > capacity) close_page(run, open, i, out);
      open.chars += n + (open.count > 0 ? 1 : 0);
      ++open.count;
      if (layout.break_on_punctuation && ends_sentence(run[i].text)) close_page(run, open, i + 1, out);
    }
  }
  close_page(run, open, run.size(), out);
}

// Short pages stretch to the minimum but never into the next page; long ones are cut.
void apply_page_limits(std::span<CaptionPage> pages, const CaptionLayout& layout) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Time start = pages[i].range.start;
    Time end = start + pages[i].range.duration;
    // With a minimum of 0.7, a page from 1.0 to 1.5 is stretched to 1.7, or only to 1.4 if the
    // next page starts there.
    if (pages[i].range.duration < layout.min_page) {
      end = start + layout.min_page;
      if (i + 1 < pages.size() && pages[i + 1].range.start < end) end = pages[i + 1].range.start;
    }
    // Applied after the minimum, so the maximum wins if the two conflict.
    if (end - start > layout.max_page) end = start + layout.max_page;
    // A next page starting before this one would otherwise leave a negative duration.
    if (end < start) end = start;
    pages[i].range.duration = end - start;
  }
}

}  // namespace

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) {
    char32_t cp = 0;
    std::size_t length = 0;
    platform::decode_utf8(text, i, cp, length);
    // Advances at least one byte even when decoding reports no length, so the loop ends on
    // ill-formed text.
    i += std::max<std::size_t>(length, 1);
  }
  return n;
}

// Closing marks are skipped from the back, so `go."` ends a sentence. Text that is empty or holds
// only closing marks does not, nor does text with a trailing space.
bool ends_sentence(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = 0;
    const char32_t c = last_scalar(text, end, start);
    if (!is_closing(c)) return is_sentence_end(c);
    end = start;
  }
  return false;
}

CaptionPage CaptionPage::from_words(std::vector<CaptionWord> words) {
  CaptionPage page;
  if (!words.empty()) {
    Time start = words.front().range.start;
    Time end = words.front().range.end();
    // Words may overlap, so the last word need not be the one that ends last.
    for (const CaptionWord& w : words) {
      if (w.range.start < start) start = w.range.start;
      if (end < w.range.end()) end = w.range.end();
    }
    page.range = TimeRange{start, end - start};
  }
  page.words = std::move(words);
  return page;
}

// Where words overlap the lowest index wins; between words there is no result.
std::optional<std::size_t> CaptionPage::word_at(Time t) const {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i].range.contains(t)) return i;
  return std::nullopt;
}

CaptionText CaptionPage::text_with_spans(std::span<const CaptionWord> words) {
  CaptionText out;
  out.spans.reserve(words.size());
  std::size_t at = 0;
  for (const CaptionWord& w : words) {
    // Tests the spans, not the text, so an empty first word is still followed by a space. "Hi" and
    // "you" give "Hi you" with spans 0 to 2 and 3 to 6.
    if (!out.spans.empty()) {
      out.text += ' ';
      ++at;
    }
    const std::size_t n = scalar_count(w.text);
    out.text += w.text;
    out.spans.emplace_back(at, at + n);
    at += n;
  }
  return out;
}

CaptionPageSet CaptionPageSet::from_pages(std::vector<CaptionPage> pages, std::vector<TranscriptEdit> unmatched_edits,
                                          CaptionStyle style, bool enabled) {
  // `caption_page_at` needs this order for its binary search, and `longest_page` must cover each
  // page's duration. Pages with equal starts keep the order they came in.
  std::stable_sort(pages.begin(), pages.end(),
                   [](const CaptionPage& a, const CaptionPage& b) { return a.range.start < b.range.start; });
  Time longest;
  for (const CaptionPage& p : pages) longest = longest.max(p.range.duration);
  return CaptionPageSet{std::move(pages), std::move(unmatched_edits), std::move(style), enabled, longest};
}

std::vector<CaptionPage> build_caption_pages(std::span<const CaptionWord> words, const CaptionLayout& layout) {
  // The copy is needed because the other overload moves the words into the pages.
  return build_caption_pages(std::vector<CaptionWord>(words.begin(), words.end()), layout);
}

std::vector<CaptionPage> build_caption_pages(std::vector<CaptionWord>&& words, const CaptionLayout& layout) {
  std::vector<CaptionPage> pages;
  const std::span<CaptionWord> all(words);
  std::size_t run_start = 0;
  Time end_before = all.empty() ? Time::ZERO : all[0].range.end();
  // Goes one step past the last word so that the final run is flushed by the same code; an empty
  // list never enters the loop.
  for (std::size_t i = 1; i <= all.size(); ++i) {
    if (i < all.size()) {
      // Overlapping words never split, whatever the threshold.
      const Time gap = all[i].range.start - end_before;
      end_before = all[i].range.end();
      // A gap equal to the threshold splits: at 0.8, a word ending at 2.0 and one starting at 2.8
      // land in different runs, while a start at 2.5 continues the run.
      if (gap < Time::ZERO || gap < layout.gap_threshold) continue;
    }
    page_run(all.subspan(run_start, i - run_start), layout, pages);
    run_start = i;
  }
  // Done once all runs are paged, so that stretching the last page of one run sees the first page
  // of the next.
  apply_page_limits(pages, layout);
  return pages;
}

const CaptionPage* caption_page_at(const CaptionPageSet& set, Time t) {
  const auto& pages = set.pages;
  const auto after =
      std::upper_bound(pages.begin(), pages.end(), t, [](Time t, const CaptionPage& p) { return t < p.range.start; });
  // A page starting longest_page or more before t has ended by t, and so has every
  // page before it.
  for (auto it = after; it != pages.begin();) {
    --it;
    // The latest page to start wins among those still showing. With pages 0 to 4 and 1 to 2, time
    // 3 passes over the second and returns the first.
    if (t < it->range.end()) return &*it;
    if (!(t - it->range.start < set.longest_page)) break;
  }
  return nullptr;
}

}  // namespace quarn::core
