// Files dragged onto the window: where they land, and their import.
#include "quarn/ui/app/file_drop.hpp"

#include "quarn/log/failure.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/timeline/geometry.hpp"
#include "quarn/ui/timeline/snapping.hpp"

namespace quarn::ui {

namespace {

// Edges count: a pointer on a pane's last pixel still drops into that pane.
bool inside(const ScreenRect& r, ScreenPoint p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

}  // namespace

DropTarget drop_target_at(const core::EditorState& edit, const ViewState& view, std::optional<PointerPos> pointer) {
  if (!pointer) return {DropTarget::Kind::AppendToEnd, {}};
  const ScreenPoint at_pointer{pointer->x, pointer->y};
  if (view.media_bin_rect && inside(*view.media_bin_rect, at_pointer)) return {DropTarget::Kind::MediaBinOnly, {}};
  const TimelineViewState& tl = view.timeline;
  if (view.timeline_rect && inside(*view.timeline_rect, at_pointer)) {
    // The timeline's own mapping and snapping, so that a drop lands where a drag of
    // a clip to the same pixel would.
    const ScreenRect& r = *view.timeline_rect;
    const TimelineGeometry g = TimelineGeometry::make(PaintRect{{r.min.x, r.min.y}, {r.max.x, r.max.y}}, tl);
    const SnapCandidates candidates{active_sequence(edit), edit.playhead, std::nullopt};
    return {DropTarget::Kind::InsertAt, snap_time_to_candidates(tl, g.time_at(pointer->x), candidates)};
  }
  return {DropTarget::Kind::InsertAt, edit.playhead};
}

void handle_file_drop(Editor& app, const std::vector<std::filesystem::path>& paths, std::optional<PointerPos> pointer) {
  const DropTarget target = drop_target_at(app.edit, app.view, pointer);
  ImportPlacement placement = ImportPlacement::append();
  if (target.kind == DropTarget::Kind::MediaBinOnly) placement = ImportPlacement::bin_only();
  if (target.kind == DropTarget::Kind::InsertAt) placement = ImportPlacement::at_time(target.at);
  auto started = start_import_batch(app.edit, app.media, app.jobs, paths, placement);
  if (!started) {
    app.edit.status_line = log::report_failure_display("Drop import failed", started.error().message());
  } else if (*started == 0) {
    app.edit.status_line = drop_status_text(paths);
  }
}

}  // namespace quarn::ui
