/*
 * Applies edits to the editor state through its undo history. Committed edits change a copy of the
 * project and hand it to core::commit_edit, so the current project stays as it is until the change
 * has finished. Undo and redo move the history first and then run the core's follow-ups.
 */
#include "quarn/ui/app/edit_state.hpp"

#include <utility>

namespace quarn::ui {

// Points into the history's current project, so fetch it again after an edit.
const core::Sequence* active_sequence(const core::EditorState& edit) noexcept {
  const auto& seqs = edit.history.current().sequences;
  return edit.active_sequence < seqs.size() ? &seqs[edit.active_sequence] : nullptr;
}

core::Sequence* active_sequence_in(const core::EditorState& edit, core::Project& copy) noexcept {
  // The index is checked against the copy, which may hold fewer sequences.
  return edit.active_sequence < copy.sequences.size() ? &copy.sequences[edit.active_sequence] : nullptr;
}

void commit_sequence_edit(core::EditorState& edit, const std::function<void(core::Sequence&)>& change) {
  core::Project next = edit.project();
  core::Sequence* seq = active_sequence_in(edit, next);
  if (seq == nullptr) return;
  change(*seq);
  core::commit_edit(edit, std::move(next));
}

void apply_gesture_edit(core::EditorState& edit, GestureStep step, const std::function<void(core::Project&)>& change) {
  if (step == GestureStep::Commit) {
    core::Project next = edit.project();
    change(next);
    core::commit_edit(edit, std::move(next));
  } else if (step == GestureStep::InPlace) {
    // Any step other than Commit or InPlace changes nothing.
    core::edit_in_place(edit, change);
  }
}

bool undo(core::EditorState& edit) {
  // With nothing to undo, neither the follow-ups nor the status line are touched.
  if (!core::history_undo(edit.history)) return false;
  core::on_edit_applied(edit);
  edit.status_line = "Undo";
  return true;
}

bool redo(core::EditorState& edit) {
  if (!core::history_redo(edit.history)) return false;
  core::on_edit_applied(edit);
  edit.status_line = "Redo";
  return true;
}

}  // namespace quarn::ui
