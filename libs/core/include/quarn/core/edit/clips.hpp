#pragma once
// Edits of one clip (its start and end, its speed) and the sequence-wide lookups
// of clip ids and link groups that the larger edits stand on. Keyframe times and
// effect ranges of a clip are local to its timeline_start.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quarn/core/document/media.hpp"
#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

// How far a media clip's start may move earlier (head <= 0) and its end later
// (tail >= 0), in timeline time.
struct TrimRoom {
  Time head;
  Time tail;
  friend bool operator==(const TrimRoom&, const TrimRoom&) = default;
};

// The moves do not check their limits: callers ask the matching check first.
bool can_move_start_by(const Clip& clip, Time delta);
// The picture under the rest of the clip stays put; keyframes move back by delta.
void move_start_by(Clip& clip, Time delta);
bool can_move_end_by(const Clip& clip, Time delta);
void move_end_by(Clip& clip, Time delta);

// Keeps keyframes and effect ranges at the same relative places. False for a
// generated clip and for a speed that is not a finite number (never stored).
bool set_speed(Clip& clip, float speed);

// None unless a media clip, not a freeze frame, with its source in the bin.
std::optional<TrimRoom> trim_room(const Clip& clip, const MediaBin& bin);

struct ClipLocation {
  std::size_t track = 0;
  std::size_t index = 0;
};
// The first clip with the id, tracks in order.
std::optional<ClipLocation> find_clip(const Sequence& seq, std::string_view clip_id);
std::optional<std::size_t> find_clip_on_track(const Track& track, std::string_view clip_id);

// Every clip sharing the clip's link id, tracks and clips in order; the id alone
// when it has none or names no clip.
std::vector<std::string> link_group_ids(const Sequence& seq, std::string_view clip_id);
std::unordered_set<std::string> source_ids_in_use(const Sequence& seq);

}  // namespace quarn::core
