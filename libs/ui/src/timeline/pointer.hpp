#pragma once
// The widget's pointer handling: gestures over the hit records of the frame just
// drawn, turned into events; the previews and the cursor that go with them.

#include <optional>
#include <vector>

#include "quarn/ui/timeline/timeline_view.hpp"

namespace quarn::ui {

// What the toolkit reported this frame, read once.
struct PointerFrame {
  Response response;
  std::optional<ImVec2> hover;         // while hovered
  std::optional<ImVec2> drag_pointer;  // while the primary button is down
  std::optional<ImVec2> press_origin;  // of the primary button
  bool primary_down = false;
  bool click = false;            // primary released over the widget without a drag
  bool secondary_click = false;  // secondary released over the widget
  Modifiers mods;
  float pointer_dy = 0.0f;                  // vertical movement this frame
  std::optional<std::string> dropped_item;  // a media-bin payload released here
  bool payload_hovering = false;            // a media-bin payload is over the widget
};

struct PointerContext {
  const TimelineGeometry& g;
  TimelineInput& input;
  const core::Sequence* seq;
  const TimelineHits& hits;
};

void timeline_pointer(const PointerContext& c, const PointerFrame& f, std::vector<TimelineEvent>& events);

// The band and keyframe gestures: a start that returns true took the press.
bool band_drag_start(const PointerContext& c, const PointerFrame& f, ImVec2 p, std::vector<TimelineEvent>& events);
void band_dragging(const PointerContext& c, const PointerFrame& f, ImVec2 pointer, std::vector<TimelineEvent>& events);

// The first keyframe hit within 8 px of p.
const KeyframeHit* keyframe_hit_near(const TimelineHits& hits, ImVec2 p);

void paint_drop_marker(Painter& painter, const PointerContext& c, const PointerFrame& f);
void paint_drag_previews(Painter& painter, const PointerContext& c, const PointerFrame& f);
void set_timeline_cursor(const PointerContext& c, const PointerFrame& f);

}  // namespace quarn::ui
