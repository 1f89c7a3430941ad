#pragma once
// The timeline's coordinate system for one frame, the zoom and scroll gestures with
// their limits, and the ruler's step table and labels.

#include <cstdint>
#include <string>

#include <imgui.h>

#include "quarn/core/document/sequence.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/paint/painter.hpp"
#include "quarn/ui/timeline/view_state.hpp"

namespace quarn::ui {

struct TimelineGeometry {
  PaintRect rect;
  float lanes_left = 0.0f;
  float lanes_width = 0.0f;  // may be negative
  float lanes_top = 0.0f;
  float pixels_per_second = 100.0f;
  float scroll_x = 0.0f;
  float scroll_y = 0.0f;
  float track_height = 72.0f;
  float ruler_height = 32.0f;
  float header_width = 0.0f;  // max(header_width, 0)

  static TimelineGeometry make(PaintRect rect, const TimelineViewState& view) noexcept;

  float left() const noexcept { return rect.min.x; }
  float top() const noexcept { return rect.min.y; }
  float right() const noexcept { return rect.max.x; }
  float bottom() const noexcept { return rect.max.y; }
  float width() const noexcept { return rect.max.x - rect.min.x; }
  float height() const noexcept { return rect.max.y - rect.min.y; }
  float pitch() const noexcept { return track_height + 4.0f; }
  float lane_top(std::size_t i) const noexcept { return lanes_top + float(i) * pitch() - scroll_y; }
  float x_of(core::Time t) const noexcept;
  core::Time time_at(float x) const;
};

// The seconds of a time as the drawing uses them: f64 narrowed to f32.
inline float seconds_f32(core::Time t) noexcept { return static_cast<float>(t.as_secs_f64()); }

// What the toolkit reported about the pointer and keys over the widget this frame.
struct ZoomScrollInput {
  bool hovered = false;
  bool dragged = false;
  bool pointer_known = false;
  ImVec2 pointer;
  float zoom = 1.0f;
  ImVec2 scroll;  // pixels
  bool alt = false;
  bool shift = false;
  bool middle_down = false;
  ImVec2 pointer_delta;
};

// Changes zoom, scroll and lane height as the gestures say, only while hovered or
// dragged; `rect` is the widget's rectangle.
void apply_zoom_scroll(TimelineViewState& view, PaintRect rect, const ZoomScrollInput& in) noexcept;

// Keeps the scroll within what the sequence's length and track count allow; no
// sequence counts as an empty one.
void apply_scroll_limits(TimelineViewState& view, PaintRect rect, const core::Sequence* seq);

// Ticks at least 80 px apart: the first step of the table that is wide enough.
std::int64_t ruler_step_seconds(float pixels_per_second) noexcept;
// "1:05" under an hour, "1:00:00" from an hour on.
std::string ruler_label(std::int64_t seconds);

// The background, the ruler with its ticks and labels, and the header corner.
void paint_ruler(Painter& painter, const TimelineGeometry& g);

}  // namespace quarn::ui
