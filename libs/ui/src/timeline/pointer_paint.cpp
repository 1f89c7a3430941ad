// What the pointer code draws: the drop marker, the move and box previews, and the
// pointer's shape.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <imgui.h>

#include "colours.hpp"
#include "pointer.hpp"
#include "quarn/core/edit/move.hpp"
#include "quarn/ui/timeline/interaction.hpp"
#include "quarn/ui/timeline/snapping.hpp"
#include "text.hpp"
#include "timeline/rect_hit.hpp"

namespace quarn::ui {

using timeline_colour::rgb;

namespace {

namespace dr = timeline_drag;

}  // namespace

void paint_drop_marker(Painter& painter, const PointerContext& c, const PointerFrame& f) {
  std::optional<core::Time> at;
  // A file drop target brings its own time and takes precedence. A bin payload is snapped with the
  // same candidates as the drop event in timeline_pointer, so the marker and the drop agree.
  if (c.input.file_drop_target.kind == DropTarget::Kind::InsertAt) {
    at = c.input.file_drop_target.at;
  } else if (f.payload_hovering && f.hover) {
    at = snap_time_to_candidates(*c.input.view, c.g.time_at(f.hover->x),
                                 SnapCandidates{c.seq, c.input.playhead, std::nullopt});
  }
  if (!at) return;
  const float x = c.g.x_of(*at);
  // Only the line's own position is tested, and both edges count as in view.
  if (x < c.g.lanes_left || x > c.g.right()) return;
  painter.line({x, c.g.top()}, {x, c.g.bottom()}, 2.0f, rgb(100, 200, 255));
  const float cy = c.g.top() + c.g.ruler_height * 0.5f;
  // (20, 80, 140) premultiplied at alpha 230.
  painter.fill_rect({{x - 24.0f, cy - 9.0f}, {x + 24.0f, cy + 9.0f}}, 3.0f, rgb(22, 89, 155, 230));
  // Two decimals, centred in the ruler's height: 2.5 s reads "2.50s".
  timeline_text(painter, TextFace::Mono, {x, cy}, TextAnchor::Center, fmt::format("{:.2f}s", at->as_secs_f64()), 10.0f,
                rgb(255, 255, 255));
}

// Reads the gesture that timeline_pointer left in view.drag; only moves and box selections have a
// preview here.
void paint_drag_previews(Painter& painter, const PointerContext& c, const PointerFrame& f) {
  const TimelineViewState& view = *c.input.view;
  if (const auto* m = std::get_if<dr::Move>(&view.drag)) {
    const std::optional<ImVec2> ptr = f.hover ? f.hover : f.drag_pointer;
    if (!ptr || c.seq == nullptr) return;
    core::TrackKind kind = core::TrackKind::Video;
    core::Time start = core::Time::ZERO;
    // The plan below is made at the clip's present start, not at the pointer's time, because the
    // preview shows only which lanes the group would land on. If the clip is not found, the origin
    // lane still supplies the kind.
    if (const auto found = find_clip_by_id(c.seq->tracks, m->clip_id)) {
      kind = found->first->kind;
      start = found->second->timeline_start;
    } else if (m->origin_track < c.seq->tracks.size()) {
      kind = c.seq->tracks[m->origin_track].kind;
    }
    const std::size_t target =
        drag_target_track(c.seq->tracks, kind, ptr->y - c.g.lanes_top + c.g.scroll_y, c.g.pitch());
    const auto plan = core::plan_group_move(*c.seq, m->clip_id, m->clip_ids, target, start, m->ignore_links);
    // A move that cannot be planned gets no outline.
    if (!plan) return;
    std::set<std::size_t> lanes;
    // Display lanes interleave the two kinds: planned lane 1 becomes 2 for video and 3 otherwise.
    // The set keeps one entry per lane, so several clips landing on the same lane outline it once.
    for (const core::PlannedMove& pm : *plan) lanes.insert(2 * pm.lane + (pm.kind == core::TrackKind::Video ? 0 : 1));
    for (const std::size_t lane : lanes) {
      const float y = c.g.lane_top(lane);
      painter.stroke_rect(
          {{c.g.lanes_left, y}, {c.g.lanes_left + std::max(c.g.right() - c.g.lanes_left, 0.0f), y + c.g.track_height}},
          2.0f, 2.0f, rgb(100, 200, 255));
    }
  } else if (const auto* b = std::get_if<dr::BoxSelect>(&view.drag)) {
    // The drag pointer comes first, as in dragging, so the drawn box matches the one that selects;
    // hover may be missing once the pointer has left the widget.
    const std::optional<ImVec2> ptr = f.drag_pointer ? f.drag_pointer : f.hover;
    if (!ptr) return;
    // Ordering the corners allows a drag in any direction: from (200, 80) to (150, 120) the box
    // runs from (150, 80) to (200, 120).
    const PaintRect box{{std::min(b->origin.x, ptr->x), std::min(b->origin.y, ptr->y)},
                        {std::max(b->origin.x, ptr->x), std::max(b->origin.y, ptr->y)}};
    painter.fill_rect(box, 1.0f, rgb(90, 160, 220, 40));
    painter.stroke_rect(box, 1.0f, 1.0f, rgb(120, 190, 240));
  }
}

// Follows the order of drag_start, keyframes before clips, so the shape announces what a press
// would do. ImGui goes back to the arrow each frame, so a return without a call shows the arrow.
void set_timeline_cursor(const PointerContext& c, const PointerFrame& f) {
  if (!f.hover) return;
  const ImVec2 p = *f.hover;
  if (p.x < c.g.lanes_left) {
    for (const HeaderHit& h : c.hits.headers) {
      if (rect_contains(h.rect, p)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        return;
      }
    }
    return;
  }
  if (p.y <= c.g.lanes_top) return;
  // The toolkit has no grab cursor; the four-way arrows stand in for it.
  if (keyframe_hit_near(c.hits, p) != nullptr) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    return;
  }
  for (const ClipHit& h : c.hits.clips) {
    if (!rect_contains(h.rect, p)) continue;
    // Must stay equal to trim_zone, or the resize shape would appear where a press moves the clip.
    // A clip 10 px wide has zones of 2 px.
    const float zw = std::min((h.rect.max.x - h.rect.min.x) * 0.2f, 6.0f);
    const bool edge = p.x <= h.rect.min.x + zw || p.x >= h.rect.max.x - zw;
    ImGui::SetMouseCursor(edge ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeAll);
    return;
  }
}

}  // namespace quarn::ui
