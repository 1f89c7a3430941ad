/*
 * Works out which media sources are heard in a sequence and for how long, and ranks them for
 * transcription with the longest-used first. Clip durations on audible audio tracks are summed per
 * source, the media bin helps turn those sums into rows, and the rows are sorted. A callback tells
 * whether a source has a transcript; the overload that takes MediaState looks in memory first and
 * then at the cache file through the probe.
 */
#include "quarn/ui/app/transcribable_spans.hpp"

#include <algorithm>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/transcription.hpp"

namespace quarn::ui {

std::vector<std::pair<std::string, core::Time>> audible_source_use(const core::Sequence& sequence) {
  const bool any_solo = std::ranges::any_of(
      sequence.tracks, [](const core::Track& t) { return t.kind == core::TrackKind::Audio && t.solo; });
  std::vector<std::pair<std::string, core::Time>> use;
  for (const core::Track& track : sequence.tracks) {
    // Mute wins over solo, so a track with both set is skipped. A solo on a video track does not
    // count.
    if (track.kind != core::TrackKind::Audio || track.muted || (any_solo && !track.solo)) continue;
    for (const core::Clip& clip : track.clips) {
      const core::MediaContent* media = clip.media();
      if (media == nullptr || media->freeze_frame) continue;
      // A sequence has few sources, so a walk beats a map and keeps the first-seen order.
      auto it = std::ranges::find(use, media->source_id, &std::pair<std::string, core::Time>::first);
      if (it == use.end()) {
        use.emplace_back(media->source_id, clip.timeline_duration());
      } else {
        // Clips of 2 s and 3 s from one source give a single entry of 5 s.
        it->second += clip.timeline_duration();
      }
    }
  }
  return use;
}

std::vector<ingest::TranscriptSourceRow> transcribable_spans(
    const core::Sequence& sequence, const core::MediaBin& bin,
    const std::function<bool(const std::string&)>& transcribed) {
  auto rows = ingest::transcript_availability(audible_source_use(sequence), bin, transcribed);
  std::ranges::sort(rows, [](const ingest::TranscriptSourceRow& a, const ingest::TranscriptSourceRow& b) {
    // Exact: 1/2 and 2/4 are the same length, so the id decides between them.
    if (const auto order = a.used <=> b.used; order != 0) return order > 0;
    return a.id < b.id;
  });
  return rows;
}

std::vector<ingest::TranscriptSourceRow> transcribable_spans(MediaState& media, const core::Project& project,
                                                             const core::Sequence& sequence) {
  return transcribable_spans(sequence, project.media_bin, [&media, &project](const std::string& id) {
    if (media.transcript_by_source.contains(id)) return true;
    const auto path = transcript_cache_file(project, id);
    return path && probe_transcript_cache(media.transcript_cache_probe, *path);
  });
}

}  // namespace quarn::ui
