#pragma once
// Read-only queries over the tracks of a sequence: ends, clips under a time, ids in
// use, lane partitioning, split-id allocation and the Fill-frame placement.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

using IdSet = std::unordered_set<std::string>;

// The first clip with the id on the track; its t - timeline_start clamped into
// [0, duration], or 0 when the track has no such clip.
Time local_time_in_track(const Track& track, std::string_view clip_id, Time t);

// The latest source time that any media clip of `source_id` under t shows: the walk
// goes track by track, clip by clip, and among equal candidates the last one wins.
std::optional<Time> source_time_under(std::span<const Track> tracks, std::string_view source_id, Time t);

// The maximum of `running` and every clip's end; a tie takes the clip's end.
Time clips_max_end(Time running, std::span<const Clip> clips);
Time clips_max_end(Time running, const CowVec<Clip>& clips);

// Every clip in track and clip order whose id differs from `except` (all without one).
std::vector<const Clip*> clips_except_id(std::span<const Track> tracks, const std::optional<std::string>& except);

void collect_link_ids_of_clips(std::span<const Track> tracks, const IdSet& clip_ids, IdSet& out);
void collect_source_ids(std::span<const Track> tracks, IdSet& out);
std::size_t count_clips_in_set(std::span<const Track> tracks, const IdSet& clip_ids, std::size_t start);

// The maximum of `running` and every range's end; ties replace.
Time caption_pages_max_end(Time running, std::span<const TimeRange> entries);

// Video tracks and audio tracks, each in the given order.
std::pair<std::vector<Track>, std::vector<Track>> partition_tracks_by_kind(std::vector<Track> tracks);

// Key to a fresh clip id made from each pair's id, in order; a repeated key keeps
// the later pair's id.
std::unordered_map<std::uint64_t, std::string> fresh_ids_for_split_parts(
    std::vector<std::pair<std::uint64_t, std::string>> parts, Sequence& sequence);

struct FillFramePlacement {
  std::string clip_id;
  std::array<float, 2> scale{1.0f, 1.0f};
  std::array<float, 2> position{0.0f, 0.0f};
  friend bool operator==(const FillFramePlacement&, const FillFramePlacement&) = default;
};

// Where a clip's picture sits on the unit canvas before its transform; the preview
// knows it (source sizes, overlay layout), the document does not.
using ClipCanvasRect = std::function<Rect(const Clip&)>;

// Scale and position that make each clip's cropped picture fill the canvas.
std::vector<FillFramePlacement> fill_frame_placements(std::span<const Clip* const> clips, Time playhead,
                                                      const ClipCanvasRect& canvas_rect);

// An enabled raster video effect ("blur", "color", "sharpen", "vignette") acting at t.
bool raster_effect_active_at(const Effect& effect, Time t);

}  // namespace quarn::core
