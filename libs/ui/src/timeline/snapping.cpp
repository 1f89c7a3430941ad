/*
 * Pulls a time onto a nearby target while the view has snapping on, and returns it unchanged
 * otherwise. The reach is kept in pixels and converted to time at the current zoom, so zooming in
 * makes it cover less time. Both snap functions use that reach as a strict limit: a target exactly
 * at it does not attract.
 */
#include "quarn/ui/timeline/snapping.hpp"

#include <cmath>

namespace quarn::ui {

core::Time snap_threshold(const TimelineViewState& view) {
  // fmax yields the floor for a NaN zoom as well as for one that is too small.
  const float pps = std::fmax(view.pixels_per_second, kMinPixelsPerSecond);
  const float secs = view.snap_distance_px / pps;
  return core::time_from_secs(static_cast<double>(secs));
}

core::Time time_distance(core::Time a, core::Time b) {
  const core::Time d = a - b;
  return d < core::Time::ZERO ? -d : d;
}

core::Time snap_time_to(const TimelineViewState& view, core::Time t, core::Time target) {
  if (!view.snapping) return t;
  return time_distance(t, target) < snap_threshold(view) ? target : t;
}

core::Time snap_time_to_candidates(const TimelineViewState& view, core::Time t, const SnapCandidates& candidates) {
  if (!view.snapping) return t;
  core::Time best = t;
  core::Time best_distance = snap_threshold(view);
  candidates.walk_near(t, best_distance, [&](core::Time c) {
    const core::Time d = time_distance(t, c);
    // The strict test keeps the first of two equally near candidates.
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  });
  return best;
}

}  // namespace quarn::ui
