// Files dragged onto the window: where they land, and their import.
#include <cmath>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/log/failure.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/app/operations.hpp"

namespace quarn::ui {

namespace {

// Edges count: a pointer on a pane's last pixel still drops into that pane.
bool inside(const ScreenRect& r, ScreenPoint p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

}  // namespace

DropTarget drop_target_at(const App& app, std::optional<PointerPos> pointer) {
  if (!pointer) return {DropTarget::Kind::AppendToEnd, {}};
  const ScreenPoint at_pointer{pointer->x, pointer->y};
  if (app.view.media_bin_rect && inside(*app.view.media_bin_rect, at_pointer))
    return {DropTarget::Kind::MediaBinOnly, {}};
  const TimelineViewState& tl = app.view.timeline;
  if (app.view.timeline_rect && inside(*app.view.timeline_rect, at_pointer)) {
    const double pps = std::max(static_cast<double>(tl.pixels_per_second), 0.05);
    const double x = std::max(0.0, static_cast<double>(pointer->x - app.view.timeline_rect->min.x - tl.header_width));
    const double secs = std::max(0.0, (x + static_cast<double>(tl.scroll_x)) / pps);
    core::Time at = core::time_from_secs(secs);
    const auto& seqs = app.project().sequences;
    if (tl.snapping && app.document.active_sequence < seqs.size()) {
      const double reach = static_cast<double>(tl.snap_distance_px) / pps;
      std::optional<core::Time> best;
      double best_d = 0;
      const auto consider = [&](core::Time t) {
        const double d = std::fabs(t.as_secs_f64() - secs);
        if (d <= reach && (!best || d < best_d)) {
          best = t;
          best_d = d;
        }
      };
      consider(app.transport.playhead);
      for (const core::Track& track : seqs[app.document.active_sequence].tracks)
        for (const core::Clip& clip : track.clips) {
          consider(clip.timeline_start);
          consider(clip.timeline_start + clip.timeline_duration());
        }
      if (best) at = *best;
    }
    return {DropTarget::Kind::InsertAt, at};
  }
  return {DropTarget::Kind::InsertAt, app.transport.playhead};
}

void handle_file_drop(App& app, const std::vector<std::filesystem::path>& paths, std::optional<PointerPos> pointer) {
  const DropTarget target = drop_target_at(app, pointer);
  ImportPlacement placement = ImportPlacement::append();
  if (target.kind == DropTarget::Kind::MediaBinOnly) placement = ImportPlacement::bin_only();
  if (target.kind == DropTarget::Kind::InsertAt) placement = ImportPlacement::at_time(target.at);
  auto started = start_import_batch(app, paths, placement);
  if (!started) {
    app.status = log::report_failure_display("Drop import failed", started.error().message());
  } else if (*started == 0) {
    app.status = drop_status_text(paths);
  }
}

}  // namespace quarn::ui
