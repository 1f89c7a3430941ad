#pragma once
// The application of transcript edits in its plainest form: for every word, a scan of
// the whole edit list for the first unused edit at the word's start. The indexed
// `apply_transcript_edits` must give exactly this; the property test compares the two
// and the caption benchmark measures one against the other.

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "quarn/core/document/transcript.hpp"

namespace quarn::core::reference {

inline AppliedTranscriptEdits apply_transcript_edits_by_scan(std::span<const Word> words,
                                                             std::span<const TranscriptEdit> edits) {
  AppliedTranscriptEdits out;
  std::vector<bool> used(edits.size(), false);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::size_t match = edits.size();
    for (std::size_t k = 0; k < edits.size(); ++k) {
      const Time at = edits[k].at();
      if (!used[k] && at.num == words[i].range.start.num && at.den == words[i].range.start.den) {
        match = k;
        break;
      }
    }
    if (match == edits.size()) {
      out.words.push_back(words[i]);
      continue;
    }
    used[match] = true;
    const auto& edit = edits[match].edit;
    if (const auto* r = std::get_if<TranscriptEdit::Reword>(&edit)) {
      Word w = words[i];
      w.text = r->text;
      out.words.push_back(std::move(w));
    } else if (const auto* m = std::get_if<TranscriptEdit::Merge>(&edit)) {
      Word w = words[i];
      const std::size_t first = i;
      for (std::uint32_t c = 1; c < m->count && i + 1 < words.size(); ++c) {
        const Word& next = words[++i];
        w.text += ' ';
        w.text += next.text;
        const Time end = next.range.end();
        w.range = end < words[first].range.start ? words[first].range
                                                 : TimeRange{words[first].range.start, end - words[first].range.start};
        w.confidence = std::isnan(w.confidence)      ? next.confidence
                       : std::isnan(next.confidence) ? w.confidence
                                                     : std::min(w.confidence, next.confidence);
        w.non_speech = w.non_speech && next.non_speech;
      }
      out.words.push_back(std::move(w));
    }
  }
  for (std::size_t k = 0; k < edits.size(); ++k)
    if (!used[k]) out.unused.push_back(edits[k]);
  return out;
}

}  // namespace quarn::core::reference
