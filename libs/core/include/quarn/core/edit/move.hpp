#pragma once
// Group moves across time and lanes, the clipboard, paste, duplicate and links.
// A move is planned first (the timeline previews plans while dragging) and then
// carried out; copies get fresh ids and never join the group they came from.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarn/core/document/sequence.hpp"

namespace quarn::core {

struct ClipboardEntry {
  Clip clip;
  std::size_t track_index = 0;
  // Paste never puts a clip on a track of the other kind.
  TrackKind track_kind = TrackKind::Video;
  friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};

// Destination track: 2 × lane + kind, so a clip stays on a track of its kind.
struct PlannedMove {
  std::string clip_id;
  std::size_t lane = 0;
  Time new_start;
  TrackKind kind = TrackKind::Video;
  friend bool operator==(const PlannedMove&, const PlannedMove&) = default;
};

// Old link id to the new one, for one paste or duplicate.
using LinkIdMap = std::unordered_map<std::string, std::string>;

// Anchor, then the selection, then (unless alone) every link partner.
std::vector<std::string> group_move_ids(const Sequence& seq, std::optional<std::string_view> anchor,
                                        std::span<const std::string> selected, bool alone);
// The whole move checked without changing anything; none when not allowed.
std::optional<std::vector<PlannedMove>> plan_group_move(const Sequence& seq, std::string_view anchor,
                                                        std::span<const std::string> selected, std::size_t target_track,
                                                        Time new_anchor_start, bool alone);
// Appends lanes until every destination lane of the plan exists.
void ensure_lanes(Sequence& seq, std::span<const PlannedMove> plan);
bool move_clips(Sequence& seq, std::string_view anchor, std::span<const std::string> selected, std::size_t target_track,
                Time new_anchor_start, bool alone);
// A plan made by plan_group_move on this sequence, carried out.
void apply_group_move(Sequence& seq, std::span<const PlannedMove> plan);

// In sequence order, locked tracks included.
std::vector<ClipboardEntry> copy_clips_by_id(const Sequence& seq, std::span<const std::string> ids);
std::optional<std::string> remap_link_id(Sequence& seq, LinkIdMap& map, const std::optional<std::string>& old);
// The earliest entry lands on `at`, the others keep their spacing. An entry whose
// track is gone or of the other kind goes to the first track of its kind (a new
// lane when there is none). Returns the new ids.
std::vector<std::string> paste_clips(Sequence& seq, std::span<const ClipboardEntry> entries, Time at);
// Each copy right after the clip it copies, on the same track.
std::vector<std::string> duplicate_clips(Sequence& seq, std::span<const std::string> ids);
// None (and no id issued) when fewer than two clips match.
std::optional<std::string> link_clips(Sequence& seq, std::span<const std::string> ids);
std::size_t unlink_clips(Sequence& seq, std::span<const std::string> ids);

}  // namespace quarn::core
