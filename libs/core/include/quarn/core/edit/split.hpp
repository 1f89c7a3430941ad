#pragma once
// Cutting edits: split under a time, lift and ripple-delete one clip, ripple-delete
// ranges, and trims that take a clip's link group along. Locked tracks are never
// touched; refusals are results (none, false, 0).

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

// Cuts every clip of an unlocked track strictly inside t; the right halves of one
// link group form a new group. Returns the number of clips cut.
std::size_t split_at(Sequence& seq, Time t);

// Removes the clip and leaves a gap.
std::optional<Clip> lift_clip(Track& track, std::string_view clip_id);
// Removes the clip and moves the later clips of this track back by its length.
std::optional<Clip> ripple_delete_clip(Track& track, std::string_view clip_id);

// Removes the material inside the range from every unlocked track and closes up.
std::size_t ripple_delete_range(Sequence& seq, TimeRange range);
// Overlapping ranges are merged first, so nothing outside every range is removed;
// then the latest range goes first so the earlier ones still name their material.
std::size_t ripple_delete_ranges(Sequence& seq, std::span<const TimeRange> ranges);

// All or nothing across the group (the clip alone when `alone`); the delta is
// limited by every member's trim room.
bool trim_clip_start(Sequence& seq, const MediaBin& bin, std::string_view clip_id, Time new_start, bool alone);
bool trim_clip_end(Sequence& seq, const MediaBin& bin, std::string_view clip_id, Time new_end, bool alone);

}  // namespace quarn::core
