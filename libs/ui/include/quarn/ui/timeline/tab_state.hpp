#pragma once
// What the Timeline tab keeps on the application object from frame to frame.

#include "quarn/core/value/time.hpp"
#include "quarn/ui/timeline/events.hpp"

namespace quarn::ui {

struct TimelineTabState {
  KeyframeProperty lane_keyframe_property = KeyframeProperty::Transform;
  bool scrub_active = false;
  core::Time scrub_last_playhead;
  double scrub_velocity = 0.0;  // seconds of timeline per second, smoothed
};

}  // namespace quarn::ui
