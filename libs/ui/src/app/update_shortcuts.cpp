// The keyboard shortcuts of the frame: each action of the keymap carried out.
#include <algorithm>

#include <fmt/core.h>

#include "quarn/core/edit/commands.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/edit/move.hpp"
#include "quarn/core/edit/split.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/editor_command.hpp"
#include "quarn/ui/app/frame_update.hpp"

namespace quarn::ui {

namespace {

using core::ShortcutAction;
using core::Time;

// Frames are counted at the active sequence's rate, or at 30/1 when no sequence is active. `n` is
// signed, so -10 steps ten frames back.
void step(Editor& app, std::int64_t n) {
  const core::Sequence* seq = app.active_sequence();
  const core::FrameRate fps = seq != nullptr ? seq->target.fps : core::FrameRate{30, 1};
  if (auto stepped = app.transport.step_frames(n, fps.num, fps.den); !stepped)
    app.edit.status_line = stepped.error().message();
  // Called after a failed step too; the error is only reported in the status line and does not end
  // the function.
  audio_follow(app);
}

// Cuts the range between the in and out points from the active sequence, then puts the playhead at
// the cut. Without a range only the status line changes.
void delete_marked_range(core::EditorState& edit, Transport& transport) {
  // Held in a local because the start and duration are still needed after the commit, when the two
  // marks are cleared.
  const auto range = time_range_from_in_out(transport);
  if (!range) {
    edit.status_line = "Set in and out points first (I / O)";
    return;
  }
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    core::ripple_delete_range(seq, *range);
    // Only lanes left over at the end go: a gap between used lanes is the user's layout.
    core::trim_trailing_empty_lanes(seq);
  });
  // The clamp reads `sequence_end` after the commit. With a range of 12 to 15 s and a sequence
  // ending at 10 s, the playhead lands on 10 s and not on 12 s.
  edit.playhead = range->start.clamp(Time{0, 1}, edit.sequence_end);
  // The marked material has been cut out, so marks left in place would enclose something the user
  // never chose.
  edit.in_point.reset();
  edit.out_point.reset();
  edit.status_line = fmt::format("Removed {:.2f}s", range->duration.as_secs_f64());
}

// Refills the clipboard from the selection. The early return comes before the clear, so copying
// with nothing selected keeps what was copied earlier.
void copy_clips(core::EditorState& edit, DocumentState& document) {
  const core::Sequence* seq = active_sequence(edit);
  if (edit.selection.empty() || seq == nullptr) {
    edit.status_line = "Nothing selected";
    return;
  }
  const std::vector<std::string> ids(edit.selection.begin(), edit.selection.end());
  document.clipboard.clear();
  // Just the track index and the clip are stored. The track's kind is left out, which is why
  // paste_clips has to look it up again.
  for (auto& entry : core::copy_clips_by_id(*seq, ids)) document.clipboard.emplace_back(entry.track_index, entry.clip);
  edit.status_line = fmt::format("Copied {} clip(s)", document.clipboard.size());
}

// Pastes at the playhead and makes the pasted clips the new selection. The clipboard is only read,
// so the same clips can be pasted again.
void paste_clips(core::EditorState& edit, DocumentState& document) {
  if (document.clipboard.empty()) {
    edit.status_line = "Clipboard is empty";
    return;
  }
  std::vector<core::ClipboardEntry> entries;
  const core::Sequence* seq = active_sequence(edit);
  for (const auto& [track, clip] : document.clipboard) {
    // The kind is that of the track now at the stored index, in the sequence being pasted into. An
    // index it does not have, such as 4 in a sequence of three tracks, counts as video.
    core::TrackKind kind = core::TrackKind::Video;
    if (seq != nullptr && track < seq->tracks.size()) kind = seq->tracks[track].kind;
    entries.push_back({clip, track, kind});
  }
  // Filled inside the commit and read after it, since the new ids are known only once the edit has
  // been made.
  std::vector<std::string> ids;
  commit_sequence_edit(edit, [&](core::Sequence& s) { ids = core::paste_clips(s, entries, edit.playhead); });
  edit.selection = {ids.begin(), ids.end()};
  edit.status_line = fmt::format("Pasted {} clip(s)", ids.size());
}

// Selects the ids that core::duplicate_clips returns, so pressing the shortcut again works on
// those.
void duplicate_clips(core::EditorState& edit) {
  if (edit.selection.empty()) {
    edit.status_line = "Nothing selected";
    return;
  }
  // A copy taken before the commit, so the edit works from a fixed list of ids and not from the
  // live selection.
  const std::vector<std::string> selected(edit.selection.begin(), edit.selection.end());
  std::vector<std::string> ids;
  commit_sequence_edit(edit, [&](core::Sequence& s) { ids = core::duplicate_clips(s, selected); });
  edit.selection = {ids.begin(), ids.end()};
  edit.status_line = fmt::format("Duplicated {} clip(s)", ids.size());
}

// The name is numbered from the marker count plus one: with two markers present the new one is
// called Marker 3. The count is read inside the commit, before the marker is added.
void add_marker_at_playhead(core::EditorState& edit) {
  const Time at = edit.playhead;
  commit_sequence_edit(
      edit, [&](core::Sequence& s) { (void)add_marker(s, at, fmt::format("Marker {}", s.markers.size() + 1)); });
  edit.status_line = fmt::format("Marker at {:.2f}s", at.as_secs_f64());
}

// A selection takes precedence over the in and out points, which are looked at only when nothing
// is selected. Selected ids without a clip in the active sequence give no range and end at the
// status line.
void zoom_to_selection(core::EditorState& edit, Transport& transport, ViewState& view) {
  std::optional<std::pair<Time, Time>> range;
  const core::Sequence* seq = active_sequence(edit);
  if (!edit.selection.empty()) {
    if (seq != nullptr)
      for (const core::Track& track : seq->tracks)
        for (const core::Clip& clip : track.clips) {
          if (!edit.selection.contains(clip.id)) continue;
          const Time s = clip.timeline_start, e = clip.timeline_start + clip.timeline_duration();
          // Grows the range to cover each selected clip on every track: clips at 2 to 5 s and 4 to
          // 9 s give 2 to 9 s.
          range = range ? std::pair{range->first.min(s), range->second.max(e)} : std::pair{s, e};
        }
  } else if (auto r = time_range_from_in_out(transport)) {
    range = std::pair{r->start, r->end()};
  }
  // A range without length is turned away as well, since it gives the zoom no span to fit into the
  // timeline's width.
  if (range && range->first < range->second) {
    zoom_to_range(view.timeline, range->first, range->second, view.timeline_width);
  } else {
    edit.status_line = "Select clips or set in/out first";
  }
}

}  // namespace

// Widget focus blocks too, so that typing into a field does not also trigger the actions bound to
// those keys.
bool shortcuts_blocked(const JobState& jobs, const ViewState& view, bool widget_has_focus) {
  const DialogFlags& d = view.dialogs;
  // No shortcut may edit the document a dialog is about to act on.
  const bool modal = d.unsaved_changes || d.disarm_keyframes || d.discard_changes || d.settings || d.update_dialog ||
                     d.recover || d.about;
  // The Hub and waiting recovery snapshots block like the modal dialogs. The snapshot list is
  // tested beside the `recover` flag, so either one is enough.
  return modal || d.hub || !jobs.recoverable.empty() || widget_has_focus;
}

// The block is tested once for the whole batch, before the first action, and not again between the
// actions of one frame.
void run_shortcuts(Editor& app, const core::KeyInput& keys, bool widget_has_focus) {
  if (shortcuts_blocked(app.jobs, app.view, widget_has_focus)) return;
  for (const ShortcutAction action : app.keymap.triggered_actions(keys)) run_shortcut(app, action);
}

// Does not ask shortcuts_blocked itself, so a caller other than run_shortcuts has to decide that
// first. The switch has no default, which lets a compiler warn when a new action is not handled.
void run_shortcut(Editor& app, ShortcutAction action) {
  TimelineViewState& tl = app.view.timeline;
  switch (action) {
    case ShortcutAction::PlayPause: transport_command(app, TransportCommand::PlayPause); break;
    case ShortcutAction::ShuttleReverse: transport_command(app, TransportCommand::ShuttleReverse); break;
    case ShortcutAction::ShuttleStop: transport_command(app, TransportCommand::Stop); break;
    case ShortcutAction::ShuttleForward: transport_command(app, TransportCommand::ShuttleForward); break;
    case ShortcutAction::SplitAtPlayhead: run_editor_command(app.edit, core::split_at_playhead); break;
    case ShortcutAction::RippleDelete:
      run_editor_command(app.edit, [](core::EditorState& s) { core::delete_selected_clips(s, true); });
      break;
    case ShortcutAction::Delete:
      run_editor_command(app.edit, [](core::EditorState& s) { core::delete_selected_clips(s, false); });
      break;
    // Neither mark is compared with the other here. Code that needs a range asks
    // time_range_from_in_out and handles getting none.
    case ShortcutAction::SetInPoint: app.edit.in_point = app.edit.playhead; break;
    case ShortcutAction::SetOutPoint: app.edit.out_point = app.edit.playhead; break;
    case ShortcutAction::ClearInOut:
      app.edit.in_point.reset();
      app.edit.out_point.reset();
      break;
    case ShortcutAction::StepFrameForward: step(app, 1); break;
    case ShortcutAction::StepFrameBackward: step(app, -1); break;
    case ShortcutAction::Step10FramesForward: step(app, 10); break;
    case ShortcutAction::Step10FramesBackward: step(app, -10); break;
    case ShortcutAction::PlayAroundEdit:
      app.transport.seek_relative(app.edit.playhead, Time{2, 1});
      audio_follow(app);
      break;
    case ShortcutAction::ZoomIn:
      // The factors 1.25 and 0.8 are reciprocal, so zooming in and out again returns to the same
      // scale: 100 to 125 and back to 100. At a limit the clamp cuts the step short.
      tl.pixels_per_second = std::clamp(tl.pixels_per_second * 1.25f, kMinPixelsPerSecond, kMaxPixelsPerSecond);
      break;
    case ShortcutAction::ZoomOut:
      tl.pixels_per_second = std::clamp(tl.pixels_per_second * 0.8f, kMinPixelsPerSecond, kMaxPixelsPerSecond);
      break;
    case ShortcutAction::ZoomInVertical:
      // Height changes by a fixed 12 either way, not by a factor, and stays within the track
      // height limits.
      tl.track_height = std::clamp(tl.track_height + 12.0f, kMinTrackHeight, kMaxTrackHeight);
      break;
    case ShortcutAction::ZoomOutVertical:
      tl.track_height = std::clamp(tl.track_height - 12.0f, kMinTrackHeight, kMaxTrackHeight);
      break;
    case ShortcutAction::Undo: (void)undo(app.edit); break;
    case ShortcutAction::Redo: (void)redo(app.edit); break;
    case ShortcutAction::DeleteMarkedRange: delete_marked_range(app.edit, app.transport); break;
    case ShortcutAction::CopyClips: copy_clips(app.edit, app.document); break;
    case ShortcutAction::PasteClips: paste_clips(app.edit, app.document); break;
    case ShortcutAction::DuplicateClips: duplicate_clips(app.edit); break;
    case ShortcutAction::AddMarker: add_marker_at_playhead(app.edit); break;
    case ShortcutAction::NextMarker:
      run_editor_command(app.edit, [](core::EditorState& s) { core::go_to_adjacent_marker(s, true); });
      break;
    case ShortcutAction::PrevMarker:
      run_editor_command(app.edit, [](core::EditorState& s) { core::go_to_adjacent_marker(s, false); });
      break;
    case ShortcutAction::ZoomToFit:
      zoom_to_range(tl, Time::ZERO, app.edit.sequence_end, app.view.timeline_width);
      break;
    case ShortcutAction::ZoomToSelection: zoom_to_selection(app.edit, app.transport, app.view); break;
    case ShortcutAction::SaveProject: save_project_dialog(app.edit, app.document, app.view, false); break;
    case ShortcutAction::SaveProjectAs: save_project_dialog(app.edit, app.document, app.view, true); break;
    // The same request path as the menu, so unsaved changes are asked about first.
    case ShortcutAction::OpenProject: request_project_action(app, {ProjectAction::Open, std::nullopt}); break;
    case ShortcutAction::ImportMedia: import_media_dialog(app.edit, app.media, app.jobs); break;
    case ShortcutAction::SelectAll:
      // Without an active sequence the selection is left as it was; otherwise it is replaced and
      // not added to.
      if (const core::Sequence* seq = app.active_sequence()) {
        const auto ids = core::all_clip_ids(*seq);
        app.edit.selection = {ids.begin(), ids.end()};
      }
      break;
    case ShortcutAction::DeselectAll: app.edit.selection.clear(); break;
    case ShortcutAction::LinkClips: run_editor_command(app.edit, core::link_selected_clips); break;
    case ShortcutAction::UnlinkClips: run_editor_command(app.edit, core::unlink_selected_clips); break;
    case ShortcutAction::ToggleDiagnostics:
      app.view.diagnostics_shown = !app.view.diagnostics_shown;
      // The readout counts from the moment it is opened.
      if (app.view.diagnostics_shown) {
        // Reset only on opening. Closing the readout leaves the figures alone, and the decoder's
        // own counters are skipped while there is no decoder.
        app.decoding.pacing.tally.reset();
        if (app.decoding.decoder) app.decoding.decoder->reset_perf_counters();
      }
      break;
  }
}

}  // namespace quarn::ui
