/*
 * Draws one frame of the timeline tab: the transport bar on top, then the timeline view below it.
 * A TimelineInput is filled from the editor's edit, media and analysis state; the view answers
 * with a response and a list of events, and these are turned into edits afterwards. Both public
 * overloads run the same frame and differ only in whether a Painter is handed to the view.
 */
#include "quarn/ui/timeline_tab/timeline_tab.hpp"

#include <algorithm>

#include <imgui.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "scrub.hpp"

namespace quarn::ui {

namespace {

void tab_frame(Editor& app, FilmstripTextures* filmstrips, Painter* painter) {
  ImGui::BeginGroup();
  transport_bar_ui(app);
  ImGui::EndGroup();
  ImGui::Separator();

  TimelineViewState& view = app.view.timeline;
  // The floor of 1 keeps the width positive when the pane is narrower than its header: 150 left
  // with a header of 200 gives 1, not -50.
  app.view.timeline_width = std::max(ImGui::GetContentRegionAvail().x - std::max(view.header_width, 0.0f), 1.0f);

  TimelineInput input{
      .in_point = app.edit.in_point,
      .out_point = app.edit.out_point,
      .project = app.project(),
      .view = &view,
      .selection = selection_of(app.edit, app.document),
      .silence_ranges = app.analysis.silence_ranges,
      .playhead = app.edit.playhead,
      .sequence_index = app.edit.active_sequence,
      .waveform_peaks = &app.media.waveforms,
      .sample_rate = core::kMixSampleRate,
      .show_waveforms = true,
      .waveform_single_shape = true,
      .show_filmstrips = true,
      .filmstrips = filmstrips,
      .lane_keyframe_property = app.timeline_tab.lane_keyframe_property,
  };
  // Read before the view runs: the view gets a pointer to this state and may have replaced the
  // drag by the time drag_stopped is reported.
  const bool was_move = std::holds_alternative<timeline_drag::Move>(view.drag);
  const TimelineOutput out = painter != nullptr ? timeline_view_ui(input, *painter) : timeline_view_ui(input);
  // The view's copy of the project ends before the edits below: while it shares a
  // track's clips, an edit in place (each frame of a drag) copies them all first.
  input.project = core::Project{};
  const Response& r = out.response;
  app.view.timeline_rect = ScreenRect{{r.rect_min.x, r.rect_min.y}, {r.rect_max.x, r.rect_max.y}};

  follow_ruler_scrub(app, r.dragged && std::holds_alternative<timeline_drag::Scrub>(view.drag));

  if (was_move && r.drag_stopped) {
    // The move's own step: its first frame committed.
    core::edit_in_place(app.edit, [&](core::Project& p) {
      if (core::Sequence* seq = app.active_sequence_in(p)) core::trim_trailing_empty_lanes(*seq);
    });
  }

  std::vector<TimelineEvent> events = out.events;
  keyframe_menu_ui(app.edit, app.view, out.events, events);
  // The flag is false on the frame a drag starts and true on the drag's later frames.
  apply_timeline_events(app, events, r.dragged && !r.drag_started);
  update_scrub_speed(app, static_cast<double>(ImGui::GetIO().DeltaTime));
}

}  // namespace

void timeline_tab_ui(Editor& app, FilmstripTextures* filmstrips) { tab_frame(app, filmstrips, nullptr); }

void timeline_tab_ui(Editor& app, FilmstripTextures* filmstrips, Painter& painter) {
  tab_frame(app, filmstrips, &painter);
}

}  // namespace quarn::ui
