/*
 * Keeps a sequence's tracks as lanes, where lane n is a video track at index 2n followed by an
 * audio track at 2n + 1. Other functions add, find and drop lanes on that assumption, and
 * normalize_lanes rebuilds a list that breaks it. Placement treats a time span as free when no
 * clip on the track overlaps it. The rest are lookups over tracks, clips and markers.
 */
#include "quarn/core/edit/lanes.hpp"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "clip_spans.hpp"
#include "quarn/core/edit/track_queries.hpp"

namespace quarn::core {

namespace {

Track new_track(Sequence& seq, TrackKind kind) {
  Track t;
  t.id = seq.next_id_with("t");
  t.kind = kind;
  return t;
}

// An empty list counts as paired; video, audio, audio, video does not, because the second pair is
// in the wrong order.
bool in_pairs(const Sequence& seq) {
  if (seq.tracks.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < seq.tracks.size(); i += 2) {
    if (seq.tracks[i].kind != TrackKind::Video || seq.tracks[i + 1].kind != TrackKind::Audio) return false;
  }
  return true;
}

}  // namespace

// A position past the end is clamped, so the result is the lane really used. Inserting at lane 1
// puts the new tracks at indices 2 and 3 and shifts later track indices by two.
std::size_t insert_lane(Sequence& seq, std::size_t at) {
  const std::size_t lane = std::min(at, lane_count(seq));
  Track video = new_track(seq, TrackKind::Video);
  Track audio = new_track(seq, TrackKind::Audio);
  const auto pos = seq.tracks.begin() + static_cast<std::ptrdiff_t>(2 * lane);
  const auto inserted = seq.tracks.insert(pos, std::move(video));
  // The first insert may reallocate the list, so the audio position comes from the iterator it
  // returned, not from pos.
  seq.tracks.insert(inserted + 1, std::move(audio));
  return lane;
}

std::size_t append_lane(Sequence& seq) { return insert_lane(seq, lane_count(seq)); }

std::optional<std::size_t> free_lane(const Sequence& seq, std::span<const TrackKind> kinds, Time start, Time duration) {
  const Time end = start + duration;
  if (seq.tracks.size() < 2) return std::nullopt;
  // With no kind to place, the first lane will do, provided at least one pair exists.
  if (kinds.empty()) return 0;
  for (std::size_t n = 0; n < lane_count(seq); ++n) {
    const bool free = std::all_of(kinds.begin(), kinds.end(), [&](TrackKind k) {
      const std::size_t i = track_in_lane(n, k);
      // A lane counts only if each requested kind is really at its expected index and has the span
      // open.
      return i < seq.tracks.size() && seq.tracks[i].kind == k && !overlaps_span(seq.tracks[i], start, end);
    });
    if (free) return n;
  }
  return std::nullopt;
}

std::size_t video_track_for_span(Sequence& seq, std::optional<std::string_view> preferred_track_id, Time start,
                                 Time duration) {
  const Time end = start + duration;
  auto usable = [&](const Track& t) {
    return t.kind == TrackKind::Video && !t.locked && !overlaps_span(t, start, end);
  };
  if (preferred_track_id) {
    for (std::size_t i = 0; i < seq.tracks.size(); ++i) {
      if (seq.tracks[i].id == *preferred_track_id && usable(seq.tracks[i])) return i;
    }
  }
  // The search stops at the first video track with a clip in the span, locked or not. With video
  // at 0, 2 and 4 and a clip in the way on 2, only track 0 is tried, even if 4 is open.
  std::size_t limit = seq.tracks.size();
  for (std::size_t i = 0; i < seq.tracks.size(); ++i) {
    const Track& t = seq.tracks[i];
    if (t.kind == TrackKind::Video && overlaps_span(t, start, end)) {
      limit = i;
      break;
    }
  }
  for (std::size_t i = 0; i < limit; ++i) {
    if (usable(seq.tracks[i])) return i;
  }
  // The new video track lands at index 0, so track indices the caller held before this call are
  // now two too low.
  insert_lane(seq, 0);
  return 0;
}

bool remove_lane(Sequence& seq, std::size_t lane) {
  // Fewer than four tracks means at most one full lane, and the last lane is never removed.
  if (seq.tracks.size() < 4 || lane >= lane_count(seq)) return false;
  if (seq.tracks[2 * lane].locked || seq.tracks[2 * lane + 1].locked) return false;
  const auto first = seq.tracks.begin() + static_cast<std::ptrdiff_t>(2 * lane);
  seq.tracks.erase(first, first + 2);
  return true;
}

void remove_empty_lanes(Sequence& seq) {
  // Counting down keeps the lanes still to be visited at their old indices after a removal.
  for (std::size_t n = lane_count(seq); n-- > 0;) {
    if (seq.tracks.size() < 4) return;
    const Track& v = seq.tracks[2 * n];
    const Track& a = seq.tracks[2 * n + 1];
    if (v.clips.empty() && a.clips.empty() && !v.locked && !a.locked) remove_lane(seq, n);
  }
}

void trim_trailing_empty_lanes(Sequence& seq) {
  // A lane left over by a drag past the last one is dropped; gaps between used
  // lanes stay, since they belong to the layout the user built.
  while (seq.tracks.size() >= 4) {
    const std::size_t n = lane_count(seq) - 1;
    const Track& v = seq.tracks[2 * n];
    const Track& a = seq.tracks[2 * n + 1];
    if (!v.clips.empty() || !a.clips.empty() || v.locked || a.locked) return;
    if (!remove_lane(seq, n)) return;
  }
}

void normalize_lanes(Sequence& seq) {
  if (in_pairs(seq)) return;
  // The n-th video is paired with the n-th audio, and the shorter side is filled with new empty
  // tracks. Three video tracks and one audio track become six tracks, two of them new audio.
  auto [video, audio] = partition_tracks_by_kind(std::move(seq.tracks));
  const std::size_t lanes = std::max(video.size(), audio.size());
  std::vector<Track> rebuilt;
  rebuilt.reserve(2 * lanes);
  for (std::size_t n = 0; n < lanes; ++n) {
    rebuilt.push_back(n < video.size() ? std::move(video[n]) : new_track(seq, TrackKind::Video));
    rebuilt.push_back(n < audio.size() ? std::move(audio[n]) : new_track(seq, TrackKind::Audio));
  }
  seq.tracks = std::move(rebuilt);
}

std::string track_label(const Sequence& seq, std::size_t index) {
  if (index >= seq.tracks.size()) return {};
  const char* word = seq.tracks[index].kind == TrackKind::Video ? "Video" : "Audio";
  return fmt::format("{} {}", word, lane_of_track(index) + 1);
}

Time end_time(const Sequence& seq) {
  std::optional<Time> latest;
  for (const Track& track : seq.tracks) {
    const std::optional<Time> e = latest_clip_end(track);
    if (e && (!latest || *latest < *e)) latest = e;
  }
  return latest.value_or(Time::ZERO);
}

std::vector<std::string> all_clip_ids(const Sequence& seq) {
  std::vector<std::string> ids;
  for (const Track& track : seq.tracks) {
    for (const Clip& clip : track.clips) ids.push_back(clip.id);
  }
  return ids;
}

const Marker* marker_after(const Sequence& seq, Time t) {
  const Marker* best = nullptr;
  for (const Marker& m : seq.markers) {
    // The strict comparison skips a marker exactly at t, and among markers with equal times the
    // first in the list wins.
    if (t < m.time && (best == nullptr || m.time < best->time)) best = &m;
  }
  return best;
}

const Marker* marker_before(const Sequence& seq, Time t) {
  const Marker* best = nullptr;
  for (const Marker& m : seq.markers) {
    // Here the last of several markers with equal times wins, the mirror of marker_after.
    if (m.time < t && (best == nullptr || !(m.time < best->time))) best = &m;
  }
  return best;
}

// Spans are half open: a clip from 0 to 5 does not overlap a span from 5 to 8, so clips may touch.
bool overlaps_span(const Track& track, Time start, Time end) {
  return std::any_of(track.clips.begin(), track.clips.end(),
                     [&](const Clip& c) { return c.timeline_start < end && start < c.timeline_end(); });
}

std::optional<std::size_t> clip_index_at(const Track& track, Time t) { return first_clip_covering(track, t); }

}  // namespace quarn::core
