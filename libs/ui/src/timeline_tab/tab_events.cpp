// The widget's events applied to the application: selection, transport and the two
// edit patterns (a gesture writes in place after its first frame; a one-shot edit
// always commits).
#include <algorithm>
#include <set>
#include <utility>

#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/move.hpp"
#include "quarn/core/edit/split.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/media.hpp"
#include "quarn/ui/timeline_tab/timeline_tab.hpp"
#include "scrub.hpp"

namespace quarn::ui {

namespace {

namespace ev = timeline_event;

GestureStep gesture_step(bool continuing) { return continuing ? GestureStep::InPlace : GestureStep::Commit; }

// Runs the edit on the active sequence inside the project that apply_gesture_edit supplies.
// Without an active sequence the edit is skipped, but the gesture step itself still takes place.
template <class Edit>
void gesture_edit(core::EditorState& state, bool continuing, Edit&& edit) {
  apply_gesture_edit(state, gesture_step(continuing), [&](core::Project& project) {
    if (core::Sequence* seq = active_sequence_in(state, project)) edit(*seq);
  });
}

// Edits a copy and commits it whole, so the current project stays as it is until the edit is
// complete. The commit happens even when the edit found nothing to change.
template <class Edit>
void one_shot_edit(core::EditorState& state, Edit&& edit) {
  core::Project next = state.project();
  if (core::Sequence* seq = active_sequence_in(state, next)) edit(*seq);
  core::commit_edit(state, std::move(next));
}

// The first clip with the id on an unlocked track of the kind (any kind when none).
core::Clip* unlocked_clip(core::Sequence& seq, std::string_view id, std::optional<core::TrackKind> kind) {
  for (core::Track& track : seq.tracks) {
    if (track.locked || (kind && track.kind != *kind)) continue;
    // The search reads through a const view and calls mut() only for the match, so looking through
    // other tracks requests no write access to their clips.
    const auto& clips = std::as_const(track).clips;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      if (clips[i].id == id) return &track.clips.mut()[i];
    }
  }
  return nullptr;
}

// Finds locked tracks too, which the lock toggle depends on to unlock one again. Returns null for
// an unknown id.
core::Track* track_by_id(core::Sequence& seq, std::string_view id) {
  for (core::Track& t : seq.tracks) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// The properties have different value types, so f must be generic. Transform shares the path after
// the switch with any value that the cases do not name.
template <class F>
void with_property(core::Clip& clip, KeyframeProperty property, F&& f) {
  switch (property) {
    case KeyframeProperty::Gain: f(clip.gain); return;
    case KeyframeProperty::Crop: f(clip.crop); return;
    case KeyframeProperty::Transform: break;
  }
  f(clip.transform);
}

// Matches the stored fraction field by field, not by value: 1/2 and 2/4 would count as different
// times. An unanimated property or an unmatched time leaves everything as it was.
template <class T>
void delete_exact(core::Animatable<T>& a, core::Time t) {
  const auto* keys = a.keyframes();
  if (keys == nullptr) return;
  for (const auto& k : *keys) {
    if (k.time.num == t.num && k.time.den == t.den) {
      (void)a.remove_keyframe(k.time);
      // Leaves at once, because the removal changes the list this loop is walking.
      return;
    }
  }
}

// Uses the same exact match as delete_exact, but writes into the key where it stands, so the order
// of the keys is unaffected.
template <class T>
void interpolate_exact(core::Animatable<T>& a, core::Time t, core::Interpolation i) {
  if (a.keyframes() == nullptr) return;
  for (auto& k : *a.keyframes()) {
    if (k.time.num == t.num && k.time.den == t.den) {
      k.interpolation = i;
      return;
    }
  }
}

// Takes the flag as a member pointer so that mute, solo and lock share one path. The audio is told
// to follow only after the commit, so it meets the new flag; a lock does not ask for it.
void toggle(Editor& app, std::string_view track_id, bool core::Track::*flag, bool resync_play) {
  one_shot_edit(app.edit, [&](core::Sequence& seq) {
    if (core::Track* t = track_by_id(seq, track_id)) t->*flag = !(t->*flag);
  });
  if (resync_play && app.audio_output) audio_follow(app);
}

// The visitor for one event. std::visit needs a call operator for each alternative, so a new event
// type does not compile until it is handled here, even if by an empty body.
struct Apply {
  Editor& app;
  bool continuing;

  void operator()(const ev::Seek& e) const {
    app.transport.set_playhead_clamped(e.time);
    // While the output is scrubbing, update_scrub_speed sends it the playhead, so a seek leaves it
    // alone.
    if (app.audio_output && !audio_output_is_scrubbing(*app.audio_output)) audio_follow(app);
  }
  void operator()(const ev::SelectClip& e) const {
    // Passing no track id leaves the active track unchanged.
    select_clip_group(app.edit, app.document, e.clip_id, std::nullopt, e.additive, e.ignore_links);
  }
  void operator()(const ev::MoveClips& e) const {
    const core::Sequence* current = active_sequence(app.edit);
    if (current == nullptr) return;
    // The whole group is planned against the sequence as it stands before anything is written, so
    // a refused move cannot leave some of the clips moved.
    const auto plan = core::plan_group_move(*current, e.clip_id, e.clip_ids, e.target_track, e.start, e.ignore_links);
    // A drag held against a neighbour asks for a refused move every frame; edited in
    // place, each would still raise the revision and run the edit's follow-up over
    // every clip although nothing changed.
    if (!plan && continuing) return;
    // A refused move still gets here when continuing is false, and is then committed with no
    // change to the clips.
    gesture_edit(app.edit, continuing, [&](core::Sequence& seq) {
      if (plan) core::apply_group_move(seq, *plan);
    });
  }
  void operator()(const ev::TrimClip& e) const {
    // A copy, so the trim does not read its media from the same project it is modifying.
    const core::MediaBin bin = app.project().media_bin;
    gesture_edit(app.edit, continuing, [&](core::Sequence& seq) {
      if (e.start_edge) {
        (void)core::trim_clip_start(seq, bin, e.clip_id, e.time, e.ignore_links);
      } else {
        (void)core::trim_clip_end(seq, bin, e.clip_id, e.time, e.ignore_links);
      }
    });
  }
  void operator()(const ev::SelectClips& e) const { select_clips_in_box(app.edit, e.clip_ids, e.ignore_links); }
  void operator()(const ev::ClearSelection&) const { app.edit.selection.clear(); }
  void operator()(const ev::DropBinItem& e) const { place_bin_item_on_timeline(app.edit, e.item_id, e.time); }
  void operator()(const ev::ToggleMute& e) const { toggle(app, e.track_id, &core::Track::muted, true); }
  void operator()(const ev::ToggleSolo& e) const { toggle(app, e.track_id, &core::Track::solo, true); }
  void operator()(const ev::ToggleLock& e) const { toggle(app, e.track_id, &core::Track::locked, false); }
  void operator()(const ev::SetActiveTrack& e) const { app.document.active_track_id = e.track_id; }
  void operator()(const ev::SetClipGain& e) const {
    // The lane switches to showing this property even if the clip turns out to be locked or
    // missing.
    app.timeline_tab.lane_keyframe_property = KeyframeProperty::Gain;
    gesture_edit(app.edit, continuing, [&](core::Sequence& seq) {
      // Only a clip on an unlocked audio track takes the gain; the opacity edit below asks for a
      // video track in the same way.
      if (core::Clip* c = unlocked_clip(seq, e.clip_id, core::TrackKind::Audio)) c->gain = e.gain;
    });
  }
  void operator()(const ev::SetClipOpacity& e) const {
    app.timeline_tab.lane_keyframe_property = KeyframeProperty::Transform;
    gesture_edit(app.edit, continuing, [&](core::Sequence& seq) {
      if (core::Clip* c = unlocked_clip(seq, e.clip_id, core::TrackKind::Video)) c->transform = e.transform;
    });
  }
  void operator()(const ev::EditKeyframe& e) const {
    app.timeline_tab.lane_keyframe_property = e.property;
    const std::size_t index = app.edit.active_sequence;
    // Bypasses gesture_edit because keyframe_lane_edit takes the whole sequence list with an index
    // and does its own range check.
    apply_gesture_edit(app.edit, gesture_step(continuing), [&](core::Project& project) {
      keyframe_lane_edit(project.sequences, index, e.clip_id, e.property, e.from, e.to);
    });
  }
  void operator()(const ev::DeleteKeyframe& e) const {
    one_shot_edit(app.edit, [&](core::Sequence& seq) {
      if (core::Clip* c = unlocked_clip(seq, e.clip_id, std::nullopt)) {
        // The lambda takes auto& because gain, crop and transform each bring their own Animatable
        // type.
        with_property(*c, e.property, [&](auto& a) { delete_exact(a, e.time); });
      }
    });
  }
  void operator()(const ev::SetKeyframeInterpolation& e) const {
    one_shot_edit(app.edit, [&](core::Sequence& seq) {
      if (core::Clip* c = unlocked_clip(seq, e.clip_id, std::nullopt)) {
        with_property(*c, e.property, [&](auto& a) { interpolate_exact(a, e.time, e.interpolation); });
      }
    });
  }
  // The tab shows the menu; nothing to apply.
  void operator()(const ev::OpenKeyframeMenu&) const {}
};

}  // namespace

// Events apply in list order, each seeing the results of those before it. The one continuing flag
// covers the entire list, but only gesture edits heed it; toggles and keyframe menu choices commit
// regardless.
void apply_timeline_events(Editor& app, std::span<const TimelineEvent> events, bool continuing) {
  for (const TimelineEvent& e : events) std::visit(Apply{app, continuing}, e);
}

// Replaces the selection, so an empty list clears it, while a missing active sequence leaves it
// alone. Unless links are ignored, a boxed clip brings its linked clips along even from outside
// the box.
void select_clips_in_box(core::EditorState& edit, std::span<const std::string> clip_ids, bool ignore_links) {
  const core::Sequence* active = active_sequence(edit);
  if (active == nullptr) return;
  const core::Sequence& seq = *active;
  // A set, since two boxed clips of one link group each contribute the same members.
  std::set<std::string> ids;
  for (const std::string& id : clip_ids) {
    // Ids that no longer name a clip in the sequence are dropped here, so they cannot enter the
    // selection.
    if (!find_clip_by_id(seq.tracks, id)) continue;
    if (ignore_links) {
      ids.insert(id);
    } else {
      for (std::string& member : core::link_group_ids(seq, id)) ids.insert(std::move(member));
    }
  }
  edit.selection = std::move(ids);
}

// Moves the key stored at from to the time to. Nothing happens for an index out of range, a clip
// that is missing or on a locked track, or a property without keyframes.
void keyframe_lane_edit(std::vector<core::Sequence>& sequences, std::size_t index, std::string_view clip_id,
                        KeyframeProperty property, core::Time from, core::Time to) {
  if (index >= sequences.size()) return;
  if (core::Clip* c = unlocked_clip(sequences[index], clip_id, std::nullopt)) {
    with_property(*c, property, [&](auto& a) {
      if (a.keyframes() == nullptr) return;
      for (const auto& k : *a.keyframes()) {
        // The key is found by its exact stored fraction, so from has to be passed as the key holds
        // it, not as a rounded or recomputed time.
        if (k.time.num == from.num && k.time.den == from.den) {
          (void)a.move_keyframe(k.time, to);
          // One key is moved per call; going on would walk a list that the move may have
          // reordered.
          return;
        }
      }
    });
  }
}

}  // namespace quarn::ui
