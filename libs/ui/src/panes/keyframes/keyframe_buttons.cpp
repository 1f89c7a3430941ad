// The clip-property keyframe buttons on the application: playhead jumps with the
// audio output kept in step, and the three edits, each one undo step over the
// selection of the active sequence.
#include "quarn/ui/panes/keyframes/keyframe_buttons.hpp"

#include <string>
#include <utility>
#include <vector>

#include "quarn/core/document/keyframe_time.hpp"
#include "quarn/core/edit/clips.hpp"
#include "quarn/core/edit/selection_props.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/transport.hpp"
#include "quarn/ui/timeline/bands.hpp"

namespace quarn::ui {
namespace {

// Transform leaves the switch for the final return, which also covers a value outside the enum.
core::KeyframeProperty core_property(KeyframeProperty p) noexcept {
  switch (p) {
    case KeyframeProperty::Gain: return core::KeyframeProperty::Gain;
    case KeyframeProperty::Crop: return core::KeyframeProperty::Crop;
    case KeyframeProperty::Transform: break;
  }
  return core::KeyframeProperty::Transform;
}

// One committed edit of the selected clips; none when nothing is selected or no
// sequence is active.
template <class Edit>
void selection_edit(core::EditorState& state, Edit&& edit) {
  const std::set<std::string>& selected = state.selection;
  if (selected.empty() || active_sequence(state) == nullptr) return;
  // The ids are copied out of the set in its sorted order, which is not the order in which the
  // clips were selected.
  const std::vector<std::string> ids(selected.begin(), selected.end());
  core::Project next = state.project();
  // The edit receives the timeline playhead, not a clip-local time, since each selected clip may
  // start somewhere else.
  edit(next, state.active_sequence, ids, state.playhead);
  core::commit_edit(state, std::move(next));
}

// Keyframe times are local to the clip, so its start is added back: a clip starting at 10 with a
// keyframe at 2 puts the playhead at 12. The playhead moves first, and the audio then follows it.
void jump_to(Editor& app, const KeyframeNavState& state, core::Time local) {
  app.transport.set_playhead_clamped(state.clip_start + local);
  audio_follow(app);
}

}  // namespace

core::Time clip_local_playhead(core::Time playhead, const core::Clip& clip) { return clip.local_time(playhead); }

// Takes a snapshot of one clip's keyframes for one property, with the playhead in clip time. The
// clip's start is kept so that a jump can turn a local time back into a timeline time.
KeyframeNavState keyframe_nav_state(core::Time playhead, const core::Clip& clip, KeyframeProperty property) {
  KeyframeNavState s;
  s.clip_start = clip.timeline_start;
  s.t = clip_local_playhead(playhead, clip);
  s.times = keyframe_times_of(clip, property);
  s.keyframed = !s.times.empty();
  // A stored time may be unreduced: 2/4 is the keyframe at 1/2.
  for (const core::Time k : s.times) s.at_keyframe = s.at_keyframe || core::same_keyframe_time(k, s.t);
  return s;
}

// Carries out one press using the snapshot in state. Jumps move only the playhead, toggles edit
// the selection, and stopping an animation may wait for a confirmation.
void handle_keyframe_buttons(Editor& app, KeyframeProperty property, KeyframeNavAction action,
                             const KeyframeNavState& state) {
  if (action == KeyframeNavAction::None) return;
  // Set on every press, even when there turns out to be no keyframe to jump to.
  app.timeline_tab.lane_keyframe_property = property;
  const core::KeyframeProperty prop = core_property(property);
  switch (action) {
    case KeyframeNavAction::None: return;
    case KeyframeNavAction::PreviousKeyframe: {
      // Relies on times being in ascending order: the last one before the playhead wins. With
      // keyframes at 1, 3 and 5 and the playhead at 4, this ends on 3. The comparison is strict,
      // so standing on 3 gives 1.
      const core::Time* found = nullptr;
      for (const core::Time& k : state.times) {
        if (k < state.t) found = &k;
      }
      if (found != nullptr) jump_to(app, state, *found);
      return;
    }
    case KeyframeNavAction::NextKeyframe: {
      // The first later time wins, again relying on ascending order. Past the last keyframe the
      // playhead stays where it is.
      for (const core::Time& k : state.times) {
        if (state.t < k) {
          jump_to(app, state, k);
          return;
        }
      }
      return;
    }
    case KeyframeNavAction::ToggleKeyframe: {
      // The direction is decided once, from the clip that state describes, and applied to the
      // whole selection. A mixed selection therefore all gains or all loses the keyframe instead
      // of each clip flipping its own.
      const bool add = !state.at_keyframe;
      selection_edit(app.edit,
                     [&](core::Project& p, std::size_t seq, const std::vector<std::string>& ids, core::Time t) {
                       core::toggle_keyframe_on_selected_clips(p, seq, ids, t, prop, add);
                     });
      return;
    }
    case KeyframeNavAction::ToggleAnimation: {
      // Starting an animation discards nothing, so it is committed at once.
      if (!state.keyframed) {
        selection_edit(app.edit, [&](core::Project& p, std::size_t seq, const std::vector<std::string>& ids,
                                     core::Time t) { core::start_keyframing_selected_clips(p, seq, ids, t, prop); });
        return;
      }
      // The request carries the property and the keyframe count, so the same value can be applied
      // now or held for the dialog.
      const KeyframeRequest request{KeyframeRequest::ClipProperty{property, state.times.size()}};
      // Losing a single keyframe needs no confirmation.
      if (state.times.size() > 1) {
        ask_to_stop_animating(app.view, request);
      } else {
        apply_keyframe_request(app.edit, request);
      }
      return;
    }
  }
}

// Only stores the request and raises the dialog flag; the document is edited when the request is
// applied.
void ask_to_stop_animating(ViewState& view, KeyframeRequest request) {
  view.disarm_request = std::move(request);
  view.dialogs.disarm_keyframes = true;
}

// Drops the request and the dialog flag together, so neither is left set without the other.
void clear_keyframe_request(ViewState& view) {
  view.disarm_request.reset();
  view.dialogs.disarm_keyframes = false;
}

// Stops an animation, either for a clip property across the selection or for one effect parameter
// on one clip. Each form makes at most one undo step.
void apply_keyframe_request(core::EditorState& edit, const KeyframeRequest& request) {
  if (const auto* c = std::get_if<KeyframeRequest::ClipProperty>(&request.form)) {
    const core::KeyframeProperty prop = core_property(c->property);
    selection_edit(edit, [&](core::Project& p, std::size_t seq, const std::vector<std::string>& ids, core::Time t) {
      core::flatten_selected_clips_keyframes(p, seq, ids, t, prop);
    });
    return;
  }
  // The first form has returned by now; std::get would throw if the variant held anything but this
  // one.
  const auto& e = std::get<KeyframeRequest::EffectParam>(request.form);
  const core::Sequence* live = active_sequence(edit);
  if (live == nullptr) return;
  core::Time local = core::Time::ZERO;
  const std::optional<core::ClipLocation> at = core::find_clip(*live, e.clip_id);
  // Read from the live sequence before the copy is made. The track and clip indices stay right for
  // the copy because nothing has been edited in between.
  if (at) local = live->tracks[at->track].clips[at->index].local_time(edit.playhead);
  core::Project next = edit.project();
  if (at) {
    core::Clip& clip = active_sequence_in(edit, next)->tracks[at->track].clips.mut()[at->index];
    if (e.effect_index < clip.effects.size()) {
      core::EffectParams& params = clip.effects[e.effect_index].params;
      // A parameter that is missing or already constant is left as it is.
      if (const auto it = params.find(e.param); it != params.end() && it->second.is_keyframed()) {
        // Replaces the whole curve with the value it has at the playhead, so the picture at this
        // moment stays the same while the other keyframes are lost.
        it->second = core::Animatable<core::EffectValue>::constant(it->second.value_at(local));
      }
    }
  }
  // An unchanged document still makes its step: the user confirmed an action.
  core::commit_edit(edit, std::move(next));
}

}  // namespace quarn::ui
