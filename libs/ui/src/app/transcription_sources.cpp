/*
 * Lists the sources heard in a sequence as transcription rows, the longest-used first and ties by
 * id. Durations are summed over audible audio clips, and a source counts as transcribed if its
 * transcript is in memory or its cache file loads, which means reading that file whenever memory
 * has no answer.
 */
#include "quarn/ui/app/transcription_sources.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/transcription.hpp"

namespace quarn::ui {

std::vector<std::pair<std::string, core::Time>> audible_source_spans(const core::Sequence& sequence) {
  const bool any_solo = std::ranges::any_of(
      sequence.tracks, [](const core::Track& t) { return t.kind == core::TrackKind::Audio && t.solo; });
  std::vector<std::pair<std::string, core::Time>> spans;
  std::unordered_map<std::string, std::size_t> index;
  for (const core::Track& track : sequence.tracks) {
    if (track.kind != core::TrackKind::Audio || track.muted || (any_solo && !track.solo)) continue;
    for (const core::Clip& clip : track.clips) {
      const core::MediaContent* media = clip.media();
      if (media == nullptr || media->freeze_frame) continue;
      // The map holds positions in spans, which stay valid while the vector grows. A new source
      // starts at zero and gets its first duration from the same addition as later clips.
      const auto [it, added] = index.try_emplace(media->source_id, spans.size());
      if (added) spans.emplace_back(media->source_id, core::Time::ZERO);
      spans[it->second].second = spans[it->second].second + clip.timeline_duration();
    }
  }
  return spans;
}

std::vector<ingest::TranscriptSourceRow> transcribable_spans(const Editor& app, const core::Sequence& sequence) {
  auto rows = ingest::transcript_availability(
      audible_source_spans(sequence), app.project().media_bin, [&app](const std::string& id) {
        return app.media.transcript_by_source.contains(id) || load_transcript_cache(app, id).has_value();
      });
  std::ranges::stable_sort(rows, [](const ingest::TranscriptSourceRow& a, const ingest::TranscriptSourceRow& b) {
    if (a.used != b.used) return a.used > b.used;
    return a.id < b.id;
  });
  return rows;
}

}  // namespace quarn::ui
