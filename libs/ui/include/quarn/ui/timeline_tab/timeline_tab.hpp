#pragma once
// The Timeline tab: the transport bar above the timeline widget, ruler scrubbing
// kept in step with playback and the audio output, and the widget's events applied
// to the document with one undo step per gesture. The only place where timeline
// events reach the document.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/document/sequence.hpp"
#include "quarn/core/input/shortcuts.hpp"
#include "quarn/ui/timeline/timeline_view.hpp"

namespace quarn::core {
struct EditorState;
struct Keymap;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct ViewState;
struct DocumentState;

// The tab's body in the current window, filling what is left of it; clips show
// their filmstrips from `filmstrips` (none without a GPU).
void timeline_tab_ui(Editor& app, FilmstripTextures* filmstrips);
// The same with the widget drawn through `painter` (tests and benchmarks).
void timeline_tab_ui(Editor& app, FilmstripTextures* filmstrips, Painter& painter);

// The row of transport controls; clicks act in the same frame.
void transport_bar_ui(Editor& app);

// The keyframe menu: opened by the widget's OpenKeyframeMenu among `events`, shown
// while the widget keeps its target; the user's choice is appended to `chosen`.
void keyframe_menu_ui(core::EditorState& edit, ViewState& view, std::span<const TimelineEvent> events,
                      std::vector<TimelineEvent>& chosen);
// The menu's body inside the open popup: the three interpolations (the current one
// shown selected) and "Delete keyframe"; a choice appends its event and closes it.
void keyframe_context_menu(const KeyframeMenuTarget& target, std::optional<core::Interpolation> current,
                           std::vector<TimelineEvent>& events);

// Applies one frame's events in order. `continuing`: the widget is being dragged and
// the drag did not start this frame, so gesture edits write in place.
void apply_timeline_events(Editor& app, std::span<const TimelineEvent> events, bool continuing);

// The selection becomes the given ids that name clips of the active sequence, with
// their link partners unless `ignore_links`.
void select_clips_in_box(core::EditorState& edit, std::span<const std::string> clip_ids, bool ignore_links);

// Moves the keyframe at `from` to `to` on the property of the first clip with the id
// on an unlocked track of the sequence at `index`.
void keyframe_lane_edit(std::vector<core::Sequence>& sequences, std::size_t index, std::string_view clip_id,
                        KeyframeProperty property, core::Time from, core::Time to);

// Pane services the tab and the transport bar share with the other panes.

// The clip's link group (or the clip alone) selected, toggled when additive.
void select_clip_group(core::EditorState& edit, DocumentState& document, std::string_view clip_id,
                       std::optional<std::string> track_id, bool additive, bool alone);
// " (Ctrl+Z)" for the action's first binding; empty when unbound.
std::string shortcut_hint(const core::Keymap& keymap, core::ShortcutAction action);

}  // namespace quarn::ui
