#pragma once
// The timeline's view state, owned by the application object.

#include <optional>

#include "quarn/core/value/time.hpp"
#include "quarn/ui/timeline/events.hpp"

namespace quarn::ui {

inline constexpr float kMinPixelsPerSecond = 0.05f;
inline constexpr float kMaxPixelsPerSecond = 5000.0f;
inline constexpr float kMinTrackHeight = 32.0f;
inline constexpr float kMaxTrackHeight = 132.0f;

struct TimelineViewState {
  float pixels_per_second = 100.0f;
  float scroll_x = 0.0f;
  float scroll_y = 0.0f;
  float track_height = 72.0f;
  float ruler_height = 32.0f;
  float snap_distance_px = 10.0f;
  float header_width = 140.0f;
  bool snapping = true;
  bool opacity_bands = false;
  TimelineDrag drag;
  std::optional<KeyframeMenuTarget> keyframe_menu;
};

// Makes [start, end] fill `width` pixels (at least one; a range under a millisecond
// counts as one), the zoom kept in its limits, scrolled to `start`.
void zoom_to_range(TimelineViewState& view, core::Time start, core::Time end, float width);

}  // namespace quarn::ui
