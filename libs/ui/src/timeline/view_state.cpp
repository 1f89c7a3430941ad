/*
 * Sets zoom and scroll so that a time range fills a given width, starting at the left edge.
 */
#include "quarn/ui/timeline/view_state.hpp"

#include <algorithm>

namespace quarn::ui {

void zoom_to_range(TimelineViewState& view, core::Time start, core::Time end, float width) {
  const double d = std::max((end - start).as_secs_f64(), 0.001);
  const float pps = static_cast<float>(static_cast<double>(std::max(width, 1.0f)) / d);
  // The scroll below needs the clamped zoom: for 10 s to 20 s over 500 px, 50 px/s within the
  // limits gives scroll 500.
  view.pixels_per_second = std::clamp(pps, kMinPixelsPerSecond, kMaxPixelsPerSecond);
  view.scroll_x = static_cast<float>(start.as_secs_f64()) * view.pixels_per_second;
}

}  // namespace quarn::ui
