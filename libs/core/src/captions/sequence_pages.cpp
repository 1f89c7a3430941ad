/*
 * Turns the transcripts behind a sequence's audible audio clips into one caption page set. For
 * each clip, the words its source range plays are picked, corrected with the media item's edits
 * and mapped from source time to timeline time. Each track's words are sorted and paged
 * separately, and the pages of all tracks then join in one set. Corrections that found no use are
 * gathered across the clips and handed over with the pages.
 */
#include "quarn/core/captions/sequence_pages.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quarn::core {

namespace {

// Strictly overlapping: a word that only touches the range is not played.
bool word_overlaps_source_range(const TimeRange& word, const TimeRange& source) {
  // A word ending at 5 does not overlap a source range that starts at 5.
  return word.start < source.end() && source.start < word.end();
}

// Mute beats solo: a muted track stays silent even when it is soloed.
bool track_speaks(const Track& track, bool any_solo) {
  return track.kind == TrackKind::Audio && !track.muted && (!any_solo || track.solo);
}

// Each distinct correction once, however many clips play its source.
class UnmatchedEdits {
 public:
  void add(std::vector<TranscriptEdit> edits) {
    for (TranscriptEdit& e : edits) {
      const auto* r = std::get_if<TranscriptEdit::Reword>(&e.edit);
      const auto* m = std::get_if<TranscriptEdit::Merge>(&e.edit);
      // The index tells the kinds of edit apart. Merge count and reword text take neutral values
      // for other kinds, so those compare by kind and time alone.
      Key key{e.edit.index(), e.at().num, e.at().den, m != nullptr ? m->count : 0u, r != nullptr ? r->text : ""};
      // `insert` reports true only for a key not seen before, so the list keeps the order of first
      // appearance.
      if (seen_.insert(std::move(key)).second) list_.push_back(std::move(e));
    }
  }
  // Moves the list out, so it must be the last use of the collector.
  std::vector<TranscriptEdit> take() && { return std::move(list_); }

 private:
  using Key = std::tuple<std::size_t, std::int64_t, std::uint32_t, std::uint32_t, std::string>;
  std::set<Key> seen_;
  std::vector<TranscriptEdit> list_;
};

// The clip's words that are spoken, corrected and on the timeline, appended to `out`.
void add_clip_words(const Clip& clip, const MediaContent& media, const Transcript& transcript, const Project& project,
                    UnmatchedEdits& unmatched, std::vector<CaptionWord>& out) {
  // Built field by field: a stored clip may have src_out before src_in, which then
  // overlaps no word.
  const TimeRange source{media.src_in, media.src_out - media.src_in};
  std::vector<Word> words;
  // Partly played words are taken whole here; `map_word_to_timeline` trims them later.
  for (const Word& w : transcript.words)
    if (word_overlaps_source_range(w.range, source)) words.push_back(w);
  out.reserve(out.size() + words.size());
  // Media missing from the bin still gets captions, just without corrections.
  if (const MediaItem* item = project.media_bin.get(media.source_id)) {
    AppliedTranscriptEdits applied = apply_transcript_edits(words, item->transcript_edits);
    unmatched.add(std::move(applied.unused));
    words = std::move(applied.words);
  }
  for (const Word& w : words) {
    // Dropped only after the corrections, which therefore work on the list with non-speech entries
    // still in it.
    if (w.non_speech) continue;
    // The caption word gets its timeline range from here but keeps its untrimmed source start.
    if (auto range = map_word_to_timeline(clip, w.range, source))
      out.push_back(CaptionWord{w.text, media.source_id, *range, w.range.start, w.confidence});
  }
}

}  // namespace

Time scale_source_offset(Time src_in, float speed, Time t) {
  const Time offset = t - src_in;
  // Normal speed skips the floating-point division, so the offset stays an exact fraction.
  if (speed == 1.0f) return offset;
  return time_from_secs(offset.as_secs_f64() / static_cast<double>(speed));
}

// Both ends are mapped separately. With `src_in` 10, speed 2 and the clip at 20 on the timeline, a
// word from 12 to 14 lands at 21 to 22. There is no result when the word is not played.
std::optional<TimeRange> map_word_to_timeline(const Clip& clip, const TimeRange& word, const TimeRange& source_range) {
  const std::optional<TimeRange> played = caption_range_clip(word, source_range);
  if (!played) return std::nullopt;
  const MediaContent* media = clip.media();
  const Time src_in = media != nullptr ? media->src_in : source_range.start;
  const float speed = clip.effective_speed();
  const Time start = clip.timeline_start + scale_source_offset(src_in, speed, played->start);
  const Time end = clip.timeline_start + scale_source_offset(src_in, speed, played->end());
  // A range that is empty or reversed after scaling is dropped.
  if (!(start < end)) return std::nullopt;
  return TimeRange{start, end - start};
}

CaptionPageSet build_sequence_caption_pages(const Sequence& sequence, const CaptionSettings& captions,
                                            const std::map<std::string, Transcript>& transcripts,
                                            const Project& project) {
  // Solo on a video track does not silence any audio track.
  const bool any_solo =
      std::ranges::any_of(sequence.tracks, [](const Track& t) { return t.kind == TrackKind::Audio && t.solo; });
  std::vector<CaptionPage> pages;
  UnmatchedEdits unmatched;
  std::vector<CaptionWord> words;
  for (const Track& track : sequence.tracks) {
    if (!track_speaks(track, any_solo)) continue;
    words.clear();
    for (const Clip& clip : track.clips) {
      const MediaContent* media = clip.media();
      // A frozen frame plays no speech, even if its source has a transcript.
      if (media == nullptr || media->freeze_frame) continue;
      const auto transcript = transcripts.find(media->source_id);
      if (transcript == transcripts.end()) continue;
      add_clip_words(clip, *media, transcript->second, project, unmatched, words);
    }
    // One clip after another on a track is the usual case, and already in order.
    const auto by_start = [](const CaptionWord& a, const CaptionWord& b) { return a.range.start < b.range.start; };
    // Stable, so words starting together keep the order of their clips.
    if (!std::is_sorted(words.begin(), words.end(), by_start)) std::stable_sort(words.begin(), words.end(), by_start);
    // Paging per track keeps words of different tracks off the same page; the resulting pages may
    // overlap in time.
    std::vector<CaptionPage> track_pages = build_caption_pages(std::move(words), captions.layout);
    // Puts the moved-from vector back into a known empty state for the next track.
    words = {};
    std::move(track_pages.begin(), track_pages.end(), std::back_inserter(pages));
  }
  // `from_pages` sorts the pages, which are grouped by track up to here. They are built even when
  // captions are disabled; the set just carries the flag.
  return CaptionPageSet::from_pages(std::move(pages), std::move(unmatched).take(), captions.style, captions.enabled);
}

}  // namespace quarn::core
