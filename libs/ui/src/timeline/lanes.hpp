#pragma once
// The lanes of the shown sequence: track headers with their buttons, and clips.

#include <vector>

#include "quarn/ui/timeline/timeline_view.hpp"

namespace quarn::ui {

// Draws every visible lane, appending hit records and the header buttons' events.
void paint_lanes(Painter& painter, const TimelineGeometry& g, const TimelineInput& input, const core::Sequence& seq,
                 TimelineHits& hits, std::vector<TimelineEvent>& events);

// Header separator, the area before zero, silence ranges, markers, In/Out, playhead.
void paint_overlays(Painter& painter, const TimelineGeometry& g, const TimelineInput& input, const core::Sequence* seq);

}  // namespace quarn::ui
