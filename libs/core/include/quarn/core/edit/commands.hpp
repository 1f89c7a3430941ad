#pragma once
// The user-level edit commands on the selection: what a shortcut, a transport
// button, an Inspector control or a drag on the Preview canvas does to the document.
//
// Each command checks its guard, edits a copy of the project, commits the copy as
// one undo step, marks the document dirty and writes the status line. A drag is one
// undo step: its first frame commits, the frames that continue it edit in place.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/core/document/project.hpp"
#include "quarn/core/edit/history.hpp"
#include "quarn/core/edit/track_queries.hpp"

namespace quarn::core {

enum class Transport : std::uint8_t { Stopped, Playing, Shuttling };

// The sequence at `index`; an index past the project's sequences is a contract
// violation.
const Sequence& active_sequence_in(const Project& project, std::size_t index);
Sequence& active_sequence_in(Project& project, std::size_t index);

// What the commands need from the application around them; an empty hook does
// nothing (tests, or no audio output open).
struct CommandHooks {
  // Drops silence results and stops their analysis; may set the status line.
  std::function<void()> on_timeline_changed;
  // Captions and mix plan of the active sequence (`sequence_end` is refreshed by
  // the commands themselves before this runs).
  std::function<void()> resync_audio;
  // Present only while an audio output is open.
  std::function<void(std::uint64_t sample)> audio_output_seek;
  std::function<void()> audio_output_play;
  std::function<void()> audio_output_pause;
  // Where a clip's unscaled picture sits on the frame; the whole frame when absent.
  ClipCanvasRect clip_canvas_rect;
};

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The document and what the commands read and write around it; the application
// holds one and runs every edit on it in place.
struct EditorState {
  std::set<std::string> selection;
  Time playhead;
  // The commands take it as naming an existing sequence; the application checks
  // before it runs one.
  std::size_t active_sequence = 0;
  UndoHistory history;
  bool dirty = false;
  std::string status_line;
  Time sequence_end;  // the active sequence's end; 0 when none is active
  std::unordered_map<std::string, PictureSize> source_sizes;
  Transport transport = Transport::Stopped;
  std::optional<Time> in_point;
  std::optional<Time> out_point;
  CommandHooks hooks;

  explicit EditorState(Project project) : history(UndoHistory::create(std::move(project))) {}

  const Project& project() const noexcept { return history.current(); }
  const Sequence& sequence() const { return active_sequence_in(history.current(), active_sequence); }
  std::vector<std::string> selected_ids() const { return {selection.begin(), selection.end()}; }
};

// After an edit, an undo or a redo: `on_timeline_changed`, then `sequence_end`
// recomputed, then `resync_audio`, which may read it.
void on_edit_applied(EditorState& state);
// The one commit of an edit: history_commit of `next`, dirty, on_edit_applied.
void commit_edit(EditorState& state, Project next);
// A later frame of a drag whose first frame committed: the current project is edited
// in place (the history's revision raised), dirty, on_edit_applied.
void edit_in_place(EditorState& state, const std::function<void(Project&)>& edit);

void split_at_playhead(EditorState& state);
void delete_selected_clips(EditorState& state, bool ripple);
void link_selected_clips(EditorState& state);
void unlink_selected_clips(EditorState& state);
void go_to_adjacent_marker(EditorState& state, bool forward);

void set_selected_clips_crop(EditorState& state, Rect rect);
void set_selected_clips_position(EditorState& state, std::array<float, 2> position);
void set_selected_clips_rotation(EditorState& state, float rotation);
void reset_selected_clips_crop(EditorState& state);
void reset_selected_clips_scale(EditorState& state);
void reset_selected_clips_position(EditorState& state);
void fill_frame_with_selected_clips(EditorState& state);
void fit_selected_clips_to_sequence(EditorState& state);

// `continuing`: the control is being dragged and the drag did not start this frame
// (for the canvas: the canvas's own test).
void drag_selected_clips_crop(EditorState& state, bool continuing, Rect rect);
void drag_selected_clips_scale(EditorState& state, bool continuing, std::array<float, 2> scale);
void drag_selected_clips_opacity(EditorState& state, bool continuing, float opacity);
void drag_selected_clips_position(EditorState& state, bool continuing, std::array<float, 2> position);
void drag_selected_clips_rotation(EditorState& state, bool continuing, float rotation);
void drag_selected_clips_crop_on_canvas(EditorState& state, bool continuing, Rect rect);
void drag_selected_clips_position_on_canvas(EditorState& state, bool continuing, std::array<float, 2> offset);
void drag_selected_clips_transform_on_canvas(EditorState& state, bool continuing, std::array<float, 2> position,
                                             std::array<float, 2> scale);

// The centre crop of a picture of aspect `source` for a frame of aspect `frame`, and
// the scale and position that make that cropped picture fill the frame.
struct FitPlacement {
  Rect crop;
  std::array<float, 2> scale{1.0f, 1.0f};
  std::array<float, 2> position{0.0f, 0.0f};
};
FitPlacement fit_to_frame(float frame_aspect, float source_aspect);
// The source's width / height, 16:9 when its size is not known (yet).
float source_aspect(const EditorState& state, const Clip& clip);

}  // namespace quarn::core
