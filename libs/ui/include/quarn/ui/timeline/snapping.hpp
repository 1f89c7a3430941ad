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
  // The same walk without the candidates that lie farther than `radius` from `t`:
  // a clip starting past that reach is passed over without its length being worked
  // out (its end lies after its start), which on long timelines is most of them.
  template <class F>
  void walk_near(core::Time t, core::Time radius, F&& visit) const;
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

template <class F>
void SnapCandidates::walk_near(core::Time t, core::Time radius, F&& visit) const {
  visit(core::Time::ZERO);
  visit(playhead);
  if (sequence == nullptr) return;
  const double at = t.as_secs_f64();
  // Seconds as doubles err by far less than this margin, so whatever the test passes
  // over is farther than `radius` and could not have won.
  const double reach = radius.as_secs_f64() * (1.0 + 1e-9) + 1e-9;
  for (const core::Track& track : sequence->tracks) {
    for (const core::Clip& clip : track.clips) {
      if (excluded_clip_id && clip.id == *excluded_clip_id) continue;
      const double start = clip.timeline_start.as_secs_f64();
      if (start - at > reach) continue;
      if (at - start <= reach) visit(clip.timeline_start);
      visit(clip.timeline_start + clip.timeline_duration());
    }
  }
}

}  // namespace quarn::ui
