#pragma once
// The band, its dots and the keyframe markers of one clip, drawn after its label.

#include <optional>

#include "quarn/ui/timeline/timeline_view.hpp"

namespace quarn::ui {

// A clip's drawn box: start x and width, the visible body, top and bottom, trim zone.
struct ClipBox {
  float x0 = 0, w = 0, vx0 = 0, vx1 = 0, ct = 0, cb = 0, zw = 0;
};

void paint_clip_bands(Painter& p, const TimelineGeometry& g, const TimelineInput& input, const core::Track& track,
                      const core::Clip& clip, const ClipBox& box, std::optional<ImVec2> hover, TimelineHits& hits);

}  // namespace quarn::ui
