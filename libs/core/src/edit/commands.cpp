/*
 * Implements the editor's commands on the current selection and playhead. A command usually copies
 * the current project, edits the copy and commits it as a new history entry, while the later
 * frames of a drag change the current entry in place. Both ways end in on_edit_applied, which
 * refreshes the sequence end and notifies the hooks. Commands that find nothing to do leave before
 * the commit, so they add no history entry. The lower half also computes the crop, scale and
 * position that make a clip fill or fit the frame.
 */
#include "quarn/core/edit/commands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "quarn/core/edit.hpp"
#include "quarn/core/value/contract.hpp"

namespace quarn::core {
namespace {

using Ids = std::vector<std::string>;

// The edit runs on a copy, so the current history entry stays as it was until commit_edit takes
// the finished project. The sequence passed to the callback is a reference into that copy, not
// into the state.
template <typename Edit>
void edit_copy_and_commit(EditorState& state, Edit&& edit) {
  Project copy = state.history.current();
  edit(copy, active_sequence_in(copy, state.active_sequence));
  commit_edit(state, std::move(copy));
}

// The coalescing rule of every drag: the first frame commits, the rest edit in place.
template <typename Edit>
void drag_step(EditorState& state, bool continuing, Edit&& edit) {
  if (state.selection.empty()) return;
  // The ids are copied out before editing, so the callback does not depend on the state's
  // selection.
  const Ids ids = state.selected_ids();
  if (!continuing) {
    edit_copy_and_commit(state, [&](Project& p, Sequence&) { edit(p, ids); });
    return;
  }
  // The first frame has already made an entry for this drag, so a drag of sixty frames adds one
  // history entry, not sixty. A caller that passes `continuing` on the first frame would alter the
  // entry before the drag.
  edit_in_place(state, [&](Project& p) { edit(p, ids); });
}

// A drag that sets a property of the selected clips at the playhead.
template <typename Setter, typename... Values>
void drag_at_playhead(EditorState& state, bool continuing, Setter setter, const Values&... values) {
  // One playhead value serves the whole step. The values follow the project, sequence index, ids
  // and time, so a setter must take its parameters in that order.
  const Time t = state.playhead;
  drag_step(state, continuing,
            [&](Project& p, const Ids& ids) { setter(p, state.active_sequence, ids, t, values...); });
}

// A selection command: the guard text, then one committed edit.
template <typename Edit>
bool guarded(EditorState& state, std::string_view guard, Edit&& edit) {
  // Returns false with the guard text as status, or true after a commit. Callers that show a
  // success message do so only on true, or they would overwrite the guard text.
  if (state.selection.empty()) {
    state.status_line = guard;
    return false;
  }
  const Ids ids = state.selected_ids();
  edit_copy_and_commit(state, [&](Project& p, Sequence& s) { edit(p, s, ids); });
  return true;
}

std::uint64_t sample_position(Time t) {
  const double samples = t.as_secs_f64() * double(kMixSampleRate);
  // The negated test also catches NaN, and times at or before zero give sample 0. The next test
  // holds values of 2^64 and up at the maximum, because converting them to an unsigned 64-bit
  // integer would be undefined. Other values lose their fraction.
  if (!(samples > 0.0)) return 0;
  if (samples >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

// scale = 1 / max(C.size * F.size, 1e-6); position = -(F.origin + (1 - scale) * F.size
// * 0.5 + F.size * scale * C.origin), per axis.
void fill_axis(float c_size, float c_origin, float f_size, float f_origin, float& scale, float& position) {
  // The floor keeps the division finite when the crop or the fitted picture has no extent on this
  // axis.
  scale = 1.0f / std::fmax(c_size * f_size, 0.000001f);
  // A centred crop needs no shift: crop size 0.5 at 0.25 on a full-size axis gives scale 2 and
  // position -(0 - 0.5 + 0.5) = 0. With the same crop at origin 0, the position is 0.5, which
  // brings the left part into view.
  position = -(f_origin + (1.0f - scale) * f_size * 0.5f + f_size * scale * c_origin);
}

}  // namespace

// The returned reference points into the project's sequence list, so it must not be kept across a
// change to that list or beyond the life of the project.
const Sequence& active_sequence_in(const Project& project, std::size_t index) {
  if (index >= project.sequences.size()) contract_violation("the active sequence is one of the project's sequences");
  return project.sequences[index];
}

Sequence& active_sequence_in(Project& project, std::size_t index) {
  if (index >= project.sequences.size()) contract_violation("the active sequence is one of the project's sequences");
  return project.sequences[index];
}

void on_edit_applied(EditorState& state) {
  // Order counts: this hook runs while sequence_end still has its earlier value, and the audio
  // hook runs after it is updated. An unset hook is skipped.
  if (state.hooks.on_timeline_changed) state.hooks.on_timeline_changed();
  // An edit may remove the active sequence; the application then shows none.
  const std::vector<Sequence>& sequences = state.project().sequences;
  state.sequence_end =
      state.active_sequence < sequences.size() ? end_time(sequences[state.active_sequence]) : Time{0, 1};
  if (state.hooks.resync_audio) state.hooks.resync_audio();
}

void commit_edit(EditorState& state, Project next) {
  // The history comes first, since on_edit_applied reads the project and must find the new one
  // there.
  history_commit(state.history, std::move(next));
  state.dirty = true;
  on_edit_applied(state);
}

void edit_in_place(EditorState& state, const std::function<void(Project&)>& edit) {
  // The history is told before its current project is changed, because no new entry records this
  // edit.
  state.history.note_in_place_change();
  edit(state.history.current());
  state.dirty = true;
  on_edit_applied(state);
}

void split_at_playhead(EditorState& state) {
  Project copy = state.history.current();
  const std::size_t n = split_at(active_sequence_in(copy, state.active_sequence), state.playhead);
  // Dropping the copy here leaves the history and the dirty flag untouched when no clip was split.
  if (n == 0) {
    state.status_line = "Nothing under the playhead to split";
    return;
  }
  commit_edit(state, std::move(copy));
  state.status_line = fmt::format("Split {} clip(s) at playhead", n);
}

void delete_selected_clips(EditorState& state, bool ripple) {
  if (state.selection.empty()) return;
  const Ids ids = state.selected_ids();
  // Every id is tried on every track, as the selection holds ids without their tracks and may span
  // several. Empty lanes are removed after all deletions, so no track disappears while the loop is
  // running over them.
  edit_copy_and_commit(state, [&](Project&, Sequence& s) {
    for (Track& track : s.tracks) {
      for (const std::string& id : ids) {
        if (ripple)
          ripple_delete_clip(track, id);
        else
          lift_clip(track, id);
      }
    }
    remove_empty_lanes(s);
  });
  // The selected clips are gone, so their ids must not stay selected. The message counts the
  // copied ids and is therefore unaffected by the clearing.
  state.selection.clear();
  state.status_line = fmt::format("{} {} clip(s)", ripple ? "Rippled" : "Deleted", ids.size());
}

void link_selected_clips(EditorState& state) {
  const Ids ids = state.selected_ids();
  Project copy = state.history.current();
  // link_clips works on the copy and reports whether it linked anything; on false the copy is
  // discarded and the history keeps its entry.
  if (!link_clips(active_sequence_in(copy, state.active_sequence), ids)) {
    state.status_line = "Select two or more clips to link";
    return;
  }
  commit_edit(state, std::move(copy));
  state.status_line = fmt::format("Linked {} clips", ids.size());
}

void unlink_selected_clips(EditorState& state) {
  const Ids ids = state.selected_ids();
  Project copy = state.history.current();
  const std::size_t n = unlink_clips(active_sequence_in(copy, state.active_sequence), ids);
  if (n == 0) {
    state.status_line = "Nothing in the selection is linked";
    return;
  }
  commit_edit(state, std::move(copy));
  // Reports the count that unlink_clips returned, not the size of the selection, which may include
  // clips without a link.
  state.status_line = fmt::format("Unlinked {} clips", n);
}

void go_to_adjacent_marker(EditorState& state, bool forward) {
  const Sequence& seq = state.sequence();
  const Marker* m = forward ? marker_after(seq, state.playhead) : marker_before(seq, state.playhead);
  if (!m) {
    state.status_line = "No marker that way";
    return;
  }
  Time t = m->time;
  // Keeps the playhead inside the sequence: with an end of 10 s, a marker at 12 s puts it at 10 s.
  // The upper limit is applied last and so has the final word.
  if (t < Time::ZERO) t = Time::ZERO;
  if (state.sequence_end < t) t = state.sequence_end;
  state.playhead = t;
  const auto& h = state.hooks;
  if (state.transport == Transport::Playing) {
    // While playing, the output is moved to the new sample before it is told to play. In every
    // other transport state it is paused instead, without a seek.
    if (h.audio_output_seek) h.audio_output_seek(sample_position(state.playhead));
    if (h.audio_output_play) h.audio_output_play();
  } else if (h.audio_output_pause) {
    h.audio_output_pause();
  }
}

void set_selected_clips_crop(EditorState& state, Rect rect) {
  // The playhead is copied so that the callback uses the time at which the command was given.
  const Time t = state.playhead;
  guarded(state, "Select a clip to crop", [&](Project& p, Sequence&, const Ids& ids) {
    apply_crop_to_selected_clips(p, state.active_sequence, ids, t, rect);
  });
}

void set_selected_clips_position(EditorState& state, std::array<float, 2> position) {
  const Time t = state.playhead;
  guarded(state, "Select a clip first", [&](Project& p, Sequence&, const Ids& ids) {
    apply_position_to_selected_clips(p, state.active_sequence, ids, t, position);
  });
}

void set_selected_clips_rotation(EditorState& state, float rotation) {
  const Time t = state.playhead;
  guarded(state, "Select a clip first", [&](Project& p, Sequence&, const Ids& ids) {
    apply_rotation_to_selected_clips(p, state.active_sequence, ids, t, rotation);
  });
}

void reset_selected_clips_crop(EditorState& state) {
  if (guarded(state, "Select a clip first", [&](Project&, Sequence& s, const Ids& ids) {
        // Resetting a crop takes no time argument, unlike the scale and position resets, which act
        // at the playhead.
        for (Track& track : s.tracks) {
          for (const std::string& id : ids) reset_clip_crop(track, id);
        }
      })) {
    state.status_line = "Crop reset";
  }
}

void reset_selected_clips_scale(EditorState& state) {
  const Time t = state.playhead;
  if (guarded(state, "Select a clip first", [&](Project& p, Sequence&, const Ids& ids) {
        reset_scale_of_selected_clips(p, state.active_sequence, ids, t);
      })) {
    state.status_line = "Scale reset";
  }
}

void reset_selected_clips_position(EditorState& state) {
  const Time t = state.playhead;
  if (guarded(state, "Select a clip first", [&](Project& p, Sequence&, const Ids& ids) {
        reset_position_of_selected_clips(p, state.active_sequence, ids, t);
      })) {
    state.status_line = "Position reset";
  }
}

void fill_frame_with_selected_clips(EditorState& state) {
  if (state.selection.empty()) {
    state.status_line = "Select a clip first";
    return;
  }
  const Ids ids = state.selected_ids();
  const Time t = state.playhead;
  // Must outlive `clips`, which holds pointers into these copies. Working from copies also means
  // the placements are computed from the project as it was before the edit.
  const auto entries = copy_clips_by_id(state.sequence(), ids);
  std::vector<const Clip*> clips;
  for (const auto& e : entries) clips.push_back(&e.clip);
  // Stands in for the canvas hook when the application has set none, giving a default Rect for
  // every clip.
  const ClipCanvasRect whole_frame = [](const Clip&) { return Rect{}; };
  const auto placements =
      fill_frame_placements(clips, t, state.hooks.clip_canvas_rect ? state.hooks.clip_canvas_rect : whole_frame);
  edit_copy_and_commit(state, [&](Project&, Sequence& s) {
    for (Track& track : s.tracks) {
      for (const FillFramePlacement& f : placements) {
        // Keys are stored in clip time, so the playhead is converted for each clip before scale
        // and position are set at that moment.
        const Time local = local_time_in_track(track, f.clip_id, t);
        set_clip_scale_at(track, f.clip_id, local, f.scale);
        set_clip_position_at(track, f.clip_id, local, f.position);
      }
    }
  });
  state.status_line = fmt::format("Filled the frame with {} clip(s)", entries.size());
}

// Crops the source to the frame's shape, then scales and shifts the crop to fill the frame. For
// frame aspect 1 and source aspect 2, the crop is the middle half, x 0.25 and width 0.5, and the
// uncropped picture sits at y 0.25 with height 0.5. Both axes then get scale 2 and position 0.
FitPlacement fit_to_frame(float frame_aspect, float source_aspect) {
  FitPlacement out;
  // An aspect that is not finite leaves the crop at its default. The floors below keep zero or
  // negative aspects out of the divisions.
  if (std::isfinite(frame_aspect) && std::isfinite(source_aspect)) {
    const float source = std::fmax(source_aspect, 0.000001f);
    const float frame = std::fmax(frame_aspect, 0.000001f);
    out.crop = source > frame ? Rect{(1.0f - frame / source) / 2.0f, 0.0f, frame / source, 1.0f}
                              : Rect{0.0f, (1.0f - source / frame) / 2.0f, 1.0f, source / frame};
  }
  // Where the uncropped picture sits in the frame, letterboxed or pillarboxed.
  Rect fitted{};
  // Without a usable aspect on either side, the picture is taken to occupy the default Rect, which
  // also avoids dividing by zero below.
  if (!(std::isfinite(frame_aspect) && frame_aspect > 0.0f) || source_aspect == 0.0f || !std::isfinite(source_aspect)) {
    fitted = Rect{};
  } else if (frame_aspect <= source_aspect) {
    const float h = frame_aspect / source_aspect;
    fitted = Rect{0.0f, (1.0f - h) / 2.0f, 1.0f, h};
  } else {
    const float w = source_aspect / frame_aspect;
    fitted = Rect{(1.0f - w) / 2.0f, 0.0f, w, 1.0f};
  }
  fill_axis(out.crop.width, out.crop.x, fitted.width, fitted.x, out.scale[0], out.position[0]);
  fill_axis(out.crop.height, out.crop.y, fitted.height, fitted.y, out.scale[1], out.position[1]);
  return out;
}

float source_aspect(const EditorState& state, const Clip& clip) {
  if (const MediaContent* m = clip.media()) {
    const auto it = state.source_sizes.find(m->source_id);
    if (it != state.source_sizes.end()) {
      return static_cast<float>(it->second.width) / static_cast<float>(it->second.height);
    }
  }
  // Close to 16:9, used for clips without media and for sources whose size is not in source_sizes.
  return 1.7777778f;
}

void fit_selected_clips_to_sequence(EditorState& state) {
  if (state.selection.empty()) {
    state.status_line = "Select a clip first";
    return;
  }
  const Ids ids = state.selected_ids();
  const Time t = state.playhead;
  const Sequence& seq = state.sequence();
  const float b = static_cast<float>(seq.target.resolution.width) / static_cast<float>(seq.target.resolution.height);
  std::vector<std::pair<std::string, FitPlacement>> results;
  for (const auto& e : copy_clips_by_id(seq, ids)) {
    // Generated clips have no source picture to fit. They are left unchanged and are not counted
    // in the status message.
    if (e.clip.is_generated()) continue;
    // The id is copied into the result, because the clip copies last only as long as this loop.
    results.emplace_back(e.clip.id, fit_to_frame(b, source_aspect(state, e.clip)));
  }
  edit_copy_and_commit(state, [&](Project&, Sequence& s) {
    for (Track& track : s.tracks) {
      for (const auto& [id, fit] : results) {
        // The three properties are set at the same clip time, since scale and position were worked
        // out for this very crop and look wrong with another.
        const Time local = local_time_in_track(track, id, t);
        set_clip_crop_at(track, id, local, fit.crop);
        set_clip_scale_at(track, id, local, fit.scale);
        set_clip_position_at(track, id, local, fit.position);
      }
    }
  });
  state.status_line = fmt::format("Fitted {} clip(s) to the sequence", results.size());
}

void drag_selected_clips_crop(EditorState& state, bool continuing, Rect rect) {
  drag_at_playhead(state, continuing, apply_crop_to_selected_clips, rect);
}

void drag_selected_clips_scale(EditorState& state, bool continuing, std::array<float, 2> scale) {
  drag_at_playhead(state, continuing, apply_scale_to_selected_clips, scale);
}

void drag_selected_clips_opacity(EditorState& state, bool continuing, float opacity) {
  drag_at_playhead(state, continuing, apply_opacity_to_selected_clips, opacity);
}

void drag_selected_clips_position(EditorState& state, bool continuing, std::array<float, 2> position) {
  drag_at_playhead(state, continuing, apply_position_to_selected_clips, position);
}

void drag_selected_clips_rotation(EditorState& state, bool continuing, float rotation) {
  drag_at_playhead(state, continuing, apply_rotation_to_selected_clips, rotation);
}

void drag_selected_clips_crop_on_canvas(EditorState& state, bool continuing, Rect rect) {
  drag_selected_clips_crop(state, continuing, rect);
}

// Hands an offset to the nudging setter, where drag_selected_clips_position hands over a position;
// the two arguments are not interchangeable.
void drag_selected_clips_position_on_canvas(EditorState& state, bool continuing, std::array<float, 2> offset) {
  drag_at_playhead(state, continuing, nudge_selected_clips_position, offset);
}

void drag_selected_clips_transform_on_canvas(EditorState& state, bool continuing, std::array<float, 2> position,
                                             std::array<float, 2> scale) {
  // Position and scale go through one step, so a corner drag starts with a single commit. Two
  // separate drags would each commit on their first frame and leave two history entries.
  drag_at_playhead(state, continuing, apply_position_and_scale_to_selected_clips, position, scale);
}

}  // namespace quarn::core
