/*
 * Paints over the lanes and the ruler from back to front, so what comes later covers what came
 * before and the playhead ends on top. Positions follow from the scroll offset and from g.x_of,
 * and most shapes are clamped to the lane area or skipped when they fall outside it. Nothing is
 * stored or changed here; a null seq drops the markers and leaves the rest.
 */
#include <algorithm>

#include "colours.hpp"
#include "lanes.hpp"
#include "text.hpp"

namespace quarn::ui {

using timeline_colour::rgb;

void paint_overlays(Painter& p, const TimelineGeometry& g, const TimelineInput& input, const core::Sequence* seq) {
  const float left = g.lanes_left, right = g.right(), top = g.top(), bottom = g.bottom();
  const auto within = [&](float x) { return x >= left && x <= right; };
  if (g.header_width > 0.0f) p.line({left, top}, {left, bottom}, 1.5f, rgb(50, 55, 68));

  // z is where time zero falls on screen. With left at 100 and scroll_x at -40, z is 140 and the
  // strip from 100 to 140 is darkened; at a scroll_x of zero or more neither shape is drawn.
  const float z = left - g.scroll_x;
  if (z > left) p.fill_rect({{left, g.lanes_top}, {std::min(z, right), bottom}}, 0.0f, rgb(0, 0, 0, 150));
  if (z > left && z <= right) p.line({z, top}, {z, bottom}, 1.0f, rgb(70, 73, 84));

  for (const core::TimeRange& r : input.silence_ranges) {
    const float xs = g.x_of(r.start), xe = g.x_of(r.start + r.duration);
    // Ranges out of view must go before the clamping below, which would turn them into inverted
    // rectangles: one starting at 1200 with right at 1000 would run from 1200 back to 1000.
    if (xs > right || xe < left) continue;
    p.fill_rect({{std::max(xs, left), g.lanes_top}, {std::min(xe, right), bottom}}, 0.0f, rgb(200, 60, 60, 48));
  }

  if (seq != nullptr) {
    for (const core::Marker& m : seq->markers) {
      const float x = g.x_of(m.time);
      if (!within(x)) continue;
      p.line({x, top}, {x, g.lanes_top}, 1.0f, rgb(255, 204, 68));
      // The ruler's time labels take its upper half: the name sits in the lower half,
      // on the ruler's colour so that the tick marks do not cross it.
      const ImVec2 ts = timeline_text_size(TextFace::Proportional, m.name, 10.0f);
      // With top 0, lanes_top 24 and text 12 high, ty is 10. In a very low ruler it stops one
      // pixel under the top edge.
      const float ty = std::max(top + 1.0f, g.lanes_top - 2.0f - std::max(ts.y, 10.0f));
      if (!m.name.empty()) p.fill_rect({{x + 1.0f, ty}, {x + 5.0f + ts.x, g.lanes_top - 1.0f}}, 0.0f, rgb(30, 31, 36));
      timeline_text(p, TextFace::Proportional, {x + 3.0f, ty}, TextAnchor::TopLeft, m.name, 10.0f, rgb(255, 204, 68));
    }
  }

  // The tint covers the ruler only and needs In before Out. An equal or reversed pair gets no
  // tint, yet its lines are still drawn below.
  if (input.in_point && input.out_point && *input.in_point < *input.out_point) {
    p.fill_rect(
        {{std::max(g.x_of(*input.in_point), left), top}, {std::min(g.x_of(*input.out_point), right), g.lanes_top}},
        0.0f, rgb(90, 170, 230, 90));
  }
  if (input.in_point && within(g.x_of(*input.in_point))) {
    const float x = g.x_of(*input.in_point);
    p.line({x, top}, {x, bottom}, 1.5f, rgb(120, 200, 255));
  }
  if (input.out_point && within(g.x_of(*input.out_point))) {
    const float x = g.x_of(*input.out_point);
    p.line({x, top}, {x, bottom}, 1.5f, rgb(255, 190, 120));
  }

  const float px = g.x_of(input.playhead);
  if (within(px)) {
    p.line({px, top}, {px, bottom}, 2.0f, rgb(255, 65, 65));
    p.fill_rect({{px - 6.0f, top + 3.0f}, {px + 6.0f, g.lanes_top - 3.0f}}, 3.0f, rgb(255, 65, 65));
  }
}

}  // namespace quarn::ui
