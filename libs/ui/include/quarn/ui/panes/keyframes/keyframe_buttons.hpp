#pragma once
// The keyframe buttons of the three clip properties turned into document edits: the
// state shown beside a property, moving the playhead to the previous or next
// keyframe, adding or removing a keyframe at the playhead, starting to animate and
// stopping (the keyframes collapse into the value at the playhead). Each document
// change is one undo step; an empty selection changes nothing.

#include <cstdint>
#include <vector>

#include "quarn/core/document/clip.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/panes/keyframes/state.hpp"
#include "quarn/ui/panes/widgets/keyframes_gain.hpp"
#include "quarn/ui/timeline/events.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct ViewState;

// The state behind one property's buttons; times count from the clip's start.
struct KeyframeNavState {
  std::vector<core::Time> times;  // in keyframe order, empty for a constant
  core::Time clip_start;
  core::Time t;  // the playhead in the clip, clamped to [0, its duration]
  bool keyframed = false;
  bool at_keyframe = false;  // one of the times equals t exactly
};

[[nodiscard]] KeyframeNavState keyframe_nav_state(core::Time playhead, const core::Clip& clip,
                                                  KeyframeProperty property);

// Playhead − clip start on the exact grid, clamped to [0, the clip's duration].
[[nodiscard]] core::Time clip_local_playhead(core::Time playhead, const core::Clip& clip);

// One press of a clip property's buttons (nothing for None). Every press makes the
// property the one the timeline shows keyframes of. Stopping with more than one
// keyframe stores the request for the confirmation dialog instead of acting.
void handle_keyframe_buttons(Editor& app, KeyframeProperty property, KeyframeNavAction action,
                             const KeyframeNavState& state);

// Stores the request and raises "disarm-keyframes"; a newer request replaces the old.
void ask_to_stop_animating(ViewState& view, KeyframeRequest request);
// Clears the pending request and closes the dialog (Cancel, Escape).
void clear_keyframe_request(ViewState& view);

// Stops animating (keyframes collapse into the value at the playhead) and commits.
void apply_keyframe_request(core::EditorState& edit, const KeyframeRequest& request);

}  // namespace quarn::ui
