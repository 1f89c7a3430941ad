#pragma once
// Snapping a pointed-at time onto a nearby time of interest: time zero, the
// playhead, then each clip's start and end in track order. The candidates are
// walked in place, never gathered into a list, and distances are exact.

#include <optional>
#include <string_view>

#include "quarn/core/document/sequence.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/timeline/view_state.hpp"

namespace quarn::ui {

// The candidate times, in the order that breaks ties. `sequence` may be null (no
// sequence: only zero and the playhead); `excluded_clip_id` leaves one clip out.
struct SnapCandidates {
  const core::Sequence* sequence = nullptr;
  core::Time playhead;
  std::optional<std::string_view> excluded_clip_id;

  // Calls visit(c) for each candidate in order.
  template <class F>
  void walk(F&& visit) const;
};

// snap_distance_px / max(pixels_per_second, 0.05) in single precision (a NaN zoom
// counts as 0.05), on the nanosecond grid.
core::Time snap_threshold(const TimelineViewState& view);
// |a - b|, exact.
core::Time time_distance(core::Time a, core::Time b);

core::Time snap_time_to(const TimelineViewState& view, core::Time t, core::Time target);
core::Time snap_time_to_candidates(const TimelineViewState& view, core::Time t, const SnapCandidates& candidates);

template <class F>
void SnapCandidates::walk(F&& visit) const {
  visit(core::Time::ZERO);
  visit(playhead);
  if (sequence == nullptr) return;
  for (const core::Track& track : sequence->tracks) {
    for (const core::Clip& clip : track.clips) {
      if (excluded_clip_id && clip.id == *excluded_clip_id) continue;
      visit(clip.timeline_start);
      visit(clip.timeline_end());
    }
  }
}

}  // namespace quarn::ui
