#pragma once
// Lanes and the small lookups every edit shares. Lane n is the pair of tracks at
// indexes 2n (video) and 2n + 1 (audio); there is no lane record, only that rule.
// Operations change the sequence in place; the caller snapshots and commits.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

// The lane rule, both ways.
constexpr std::size_t lane_of_track(std::size_t track) noexcept { return track / 2; }
constexpr std::size_t track_in_lane(std::size_t lane, TrackKind kind) noexcept {
  return 2 * lane + (kind == TrackKind::Video ? 0 : 1);
}

inline std::size_t lane_count(const Sequence& seq) noexcept { return lane_of_track(seq.tracks.size()); }

// A new lane at `at` (clamped to the lane count); the video track gets the smaller id.
std::size_t insert_lane(Sequence& seq, std::size_t at);
std::size_t append_lane(Sequence& seq);

// The first lane whose tracks of the given kinds exist and are free over the span
// (locks are not consulted); none with fewer than two tracks.
std::optional<std::size_t> free_lane(const Sequence& seq, std::span<const TrackKind> kinds, Time start, Time duration);

// A free unlocked video track drawn above everything playing during the span;
// inserts a top lane (and answers 0) when there is none.
std::size_t video_track_for_span(Sequence& seq, std::optional<std::string_view> preferred_track_id, Time start,
                                 Time duration);

// False for the last lane, an index past the end or a lane with a locked track.
bool remove_lane(Sequence& seq, std::size_t lane);
// Removes every empty, unlocked lane, last first, while more than one lane remains.
void remove_empty_lanes(Sequence& seq);
// Removes lanes without clips from the end only, while more than one lane remains.
void trim_trailing_empty_lanes(Sequence& seq);
// Regroups the tracks into (video, audio) pairs, making the missing tracks; a
// sequence already in pairs is left exactly as it is.
void normalize_lanes(Sequence& seq);

// "Video {}" / "Audio {}" with the lane number from 1; empty outside the list.
std::string track_label(const Sequence& seq, std::size_t index);
// The latest clip end over every track; 0 without clips.
Time end_time(const Sequence& seq);
std::vector<std::string> all_clip_ids(const Sequence& seq);
// The nearest marker strictly after (before) t; ties: first (last) in list order.
const Marker* marker_after(const Sequence& seq, Time t);
const Marker* marker_before(const Sequence& seq, Time t);

bool overlaps_span(const Track& track, Time start, Time end);
// The first clip in list order with start <= t < end.
std::optional<std::size_t> clip_index_at(const Track& track, Time t);
// The index range [first, last) of the clips that may reach into [from, to): found by
// binary search when the clips are in time order without overlaps, else every clip.
// For drawing only the clips in view; every clip that overlaps the span is in it.
std::pair<std::size_t, std::size_t> clips_in_span(const Track& track, Time from, Time to);

}  // namespace quarn::core
