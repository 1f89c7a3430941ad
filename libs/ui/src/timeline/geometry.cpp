/*
 * Maps timeline times to x positions and back, applies zoom and scroll input to the view state,
 * and paints the time ruler. TimelineGeometry::make takes a snapshot of the view, so later changes
 * to the view do not reach a geometry already made. apply_zoom_scroll leaves the scroll unbounded,
 * and the limits depend on the zoom and the track height, so apply_scroll_limits belongs after it.
 */
#include "quarn/ui/timeline/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "colours.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "text.hpp"

namespace quarn::ui {

using timeline_colour::rgb;

TimelineGeometry TimelineGeometry::make(PaintRect rect, const TimelineViewState& view) noexcept {
  TimelineGeometry g;
  g.rect = rect;
  g.header_width = std::max(view.header_width, 0.0f);
  g.lanes_left = rect.min.x + g.header_width;
  g.lanes_width = (rect.max.x - rect.min.x) - g.header_width;
  g.lanes_top = rect.min.y + view.ruler_height;
  g.pixels_per_second = view.pixels_per_second;
  g.scroll_x = view.scroll_x;
  g.scroll_y = view.scroll_y;
  g.track_height = view.track_height;
  g.ruler_height = view.ruler_height;
  return g;
}

// With lanes_left 100, 50 pixels per second and scroll 20, a time of 2 s lands at 100 + 100 - 20 =
// 180.
float TimelineGeometry::x_of(core::Time t) const noexcept {
  return lanes_left + seconds_f32(t) * pixels_per_second - scroll_x;
}

// Inverse of x_of inside the lanes: 180 gives (80 + 20) / 50 = 2 s. A point left of the lanes
// reads as their left edge, and the empty stretch before zero reads as time zero.
core::Time TimelineGeometry::time_at(float x) const {
  const float s = (std::max(x - lanes_left, 0.0f) + scroll_x) / std::max(pixels_per_second, kMinPixelsPerSecond);
  return core::time_from_secs(static_cast<double>(std::max(0.0f, s)));
}

void apply_zoom_scroll(TimelineViewState& view, PaintRect rect, const ZoomScrollInput& in) noexcept {
  // A drag goes on working after the pointer has left the timeline.
  if (!in.hovered && !in.dragged) return;
  const float z = in.zoom;
  const bool zooming = z != 1.0f;  // NaN counts as a change, and the clamp below absorbs it
  const float lanes_left = rect.min.x + std::max(view.header_width, 0.0f);
  // The anchor is the point that keeps its time while zooming: the pointer if known, else half the
  // width of the rectangle.
  const float a =
      in.hovered && in.pointer_known ? std::max(0.0f, in.pointer.x - lanes_left) : (rect.max.x - rect.min.x) * 0.5f;
  if (in.alt) {
    if (zooming) {
      // fmax returns the other operand when one is NaN, so a NaN zoom ends at the minimum height;
      // clamp alone would let NaN through.
      view.track_height =
          std::clamp(std::fmax(view.track_height * z, kMinTrackHeight), kMinTrackHeight, kMaxTrackHeight);
    } else if (in.scroll.y != 0.0f) {
      // The exponential makes equal scrolls up and down cancel out, and keeps the factor above
      // zero.
      view.track_height =
          std::clamp(view.track_height * std::exp(in.scroll.y / 350.0f), kMinTrackHeight, kMaxTrackHeight);
    }
  } else if (zooming) {
    const float p = std::clamp(std::fmax(view.pixels_per_second * z, kMinPixelsPerSecond), kMinPixelsPerSecond,
                               kMaxPixelsPerSecond);
    // Keeps the time under the anchor in place. With scroll 100, anchor 200 and 50 pixels per
    // second that time is 6 s; at 100 the new scroll is 600 - 200 = 400. It needs the old scale,
    // so the scale is stored afterwards.
    view.scroll_x = (view.scroll_x + a) / view.pixels_per_second * p - a;
    view.pixels_per_second = p;
  } else if (in.shift) {
    // With shift held, both wheel axes scroll sideways.
    view.scroll_x -= in.scroll.x + in.scroll.y;
  } else {
    view.scroll_x -= in.scroll.x;
    view.scroll_y -= in.scroll.y;
  }
  if (in.middle_down) {
    view.scroll_x -= in.pointer_delta.x;
    view.scroll_y -= in.pointer_delta.y;
  }
}

void apply_scroll_limits(TimelineViewState& view, PaintRect rect, const core::Sequence* seq) {
  const float width = rect.max.x - rect.min.x;
  const float height = rect.max.y - rect.min.y;
  const float lanes_width = width - std::max(view.header_width, 0.0f);
  const float end = seq != nullptr ? seconds_f32(core::end_time(*seq)) : 0.0f;
  const float n = seq != nullptr ? static_cast<float>(seq->tracks.size()) : 0.0f;
  const float half = std::max(lanes_width, 0.0f) * 0.5f;
  // Half a lane width of slack lets time zero, or the end of the sequence, be scrolled to the
  // middle. For 800 pixels of lanes and 10 s at 100 pixels per second the scroll runs from -400 to
  // 600.
  const float max_x = std::fmax(0.0f, end * view.pixels_per_second - half);
  view.scroll_x = std::clamp(view.scroll_x, -half, max_x);
  // Each lane takes its height plus a gap of 4 pixels.
  const float max_y = std::fmax(0.0f, (view.track_height + 4.0f) * n - (height - view.ruler_height));
  view.scroll_y = std::clamp(view.scroll_y, 0.0f, max_y);
}

std::int64_t ruler_step_seconds(float pixels_per_second) noexcept {
  static constexpr std::int64_t kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 18000};
  // Seconds needed to keep ticks at least 80 pixels apart. At 50 pixels per second that is 1.6, so
  // the step is 2; past the end of the table it is ten hours.
  const float need = 80.0f / std::fmax(pixels_per_second, kMinPixelsPerSecond);
  for (std::int64_t s : kSteps) {
    if (need <= static_cast<float>(s)) return s;
  }
  return 36000;
}

// 75 becomes 1:15 and 3675 becomes 1:01:15.
std::string ruler_label(std::int64_t seconds) {
  if (seconds < 3600) return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

namespace {

// Saturating float-to-integer conversion; NaN gives 0.
std::int64_t saturate(float v) noexcept {
  if (std::isnan(v)) return 0;
  // Converting a float beyond the integer's range is undefined, so the bounds lie just inside the
  // 64-bit limits.
  if (v >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// C++ division cuts toward zero; this rounds down, so -7 by 5 gives -2 rather than -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

void paint_ruler(Painter& painter, const TimelineGeometry& g) {
  const float left = g.left(), top = g.top(), right = g.right();
  painter.fill_rect(g.rect, 0.0f, rgb(18, 18, 22));
  painter.fill_rect({{g.lanes_left, top}, {right, g.lanes_top}}, 0.0f, rgb(30, 31, 36));
  painter.line({left, g.lanes_top}, {right, g.lanes_top}, 1.0f, rgb(50, 52, 60));
  if (g.header_width > 0.0f) {
    painter.fill_rect({{left, top}, {g.lanes_left, g.lanes_top}}, 0.0f, rgb(26, 27, 32));
    timeline_text(painter, TextFace::Mono, {left + 8.0f, top + g.ruler_height * 0.5f}, TextAnchor::LeftCenter, "TRACKS",
                  10.0f, rgb(130, 135, 145));
  }

  const std::int64_t s = ruler_step_seconds(g.pixels_per_second);
  const std::int64_t f = saturate(std::floor(g.scroll_x / g.pixels_per_second));
  // Starting on a multiple of the step ties ticks to fixed times while scrolling. At scroll 250,
  // 50 pixels per second and step 2, f is 5 and first is 4; that tick lies left of the lanes and
  // is left out by the test below.
  std::int64_t first = s * floor_div(f, s);
  if (first <= 0) first = 0;
  const std::int64_t last = saturate(std::ceil((std::max(g.lanes_width, 1.0f) + g.scroll_x) / g.pixels_per_second));
  for (std::int64_t t = first; t <= last; t += s) {
    const float x = g.x_of(core::time_from_secs(static_cast<double>(t)));
    if (x >= g.lanes_left && x <= right) {
      painter.line({x, g.lanes_top - 8.0f}, {x, g.lanes_top}, 1.0f, rgb(120, 125, 135));
      timeline_text(painter, TextFace::Mono, {x + 4.0f, top + 4.0f}, TextAnchor::TopLeft, ruler_label(t), 11.0f,
                    rgb(160, 165, 175));
    }
    // `last` may be the largest integer, so the loop stops before the next step would overflow.
    if (t > std::numeric_limits<std::int64_t>::max() - s) break;
  }
}

}  // namespace quarn::ui
