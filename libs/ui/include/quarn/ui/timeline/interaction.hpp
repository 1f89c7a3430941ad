#pragma once
// The rules the timeline's pointer code shares with its tests: how far left a group
// may move, which lane a drag points at, and which clips a selection box takes.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/document/project.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/timeline/timeline_view.hpp"

namespace quarn::ui {

// The grabbed clip's start minus the earliest start of its move group, so no member
// goes before 0; 0 when the sequence or the clip is missing.
core::Time group_move_floor(const core::Project& project, std::size_t sequence_index, std::string_view clip_id,
                            std::span<const std::string> clip_ids, bool ignore_links);

// The track of `kind` in the lane pair under `y` (lanes-relative, scrolled); the
// track count when that track does not exist.
std::size_t drag_target_track(std::span<const core::Track> tracks, core::TrackKind kind, float y, float pitch);

// The hit touches the box and, with a non-empty base set, is not already in it.
bool box_select_filter(PaintRect box, const std::set<std::string>& base, const ClipHit& hit);

// The interpolation of the menu's keyframe (exact time) on the first clip with its
// id; none when the clip or the keyframe is gone.
std::optional<core::Interpolation> keyframe_interpolation(const core::Sequence* seq, const KeyframeMenuTarget& target);

}  // namespace quarn::ui
