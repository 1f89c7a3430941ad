#pragma once
// The editor's one edit path over its core::EditorState (Editor::edit): what a pane,
// a shortcut or a command needs of the document, without the rest of the editor.
// Commits go through core::commit_edit and core::edit_in_place, whose hooks run the
// editor's follow-ups.

#include <functional>

#include "quarn/core/edit/commands.hpp"
#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

// The active sequence; none when the stored index names no sequence of the project.
[[nodiscard]] const core::Sequence* active_sequence(const core::EditorState& edit) noexcept;
// The same sequence in a copy of the project that an edit is about to commit.
[[nodiscard]] core::Sequence* active_sequence_in(const core::EditorState& edit, core::Project& copy) noexcept;

// A copy of the project with `change` run on its active sequence, committed; nothing
// happens when no sequence is active.
void commit_sequence_edit(core::EditorState& edit, const std::function<void(core::Sequence&)>& change);
// A gesture's step: a commit of an edited copy, an edit in place, or nothing.
void apply_gesture_edit(core::EditorState& edit, GestureStep step, const std::function<void(core::Project&)>& change);

// True when a step was undone (redone); with nothing to do nothing changes.
bool undo(core::EditorState& edit);
bool redo(core::EditorState& edit);

}  // namespace quarn::ui
