#pragma once
// The pane's three sections and the edit pattern they share.

#include <functional>

#include "quarn/core/document/project.hpp"
#include "quarn/ui/panes/export/state.hpp"
#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct PaneStates;

// Commits (or, inside a drag, writes in place) and runs the after-edit hooks.
void commit_pane_edit(core::EditorState& state, GestureStep step, const std::function<void(core::Project&)>& edit);

void sequence_section(core::EditorState& edit, ExportPaneState& pane);
void shorts_section(Editor& app);
void export_section(core::EditorState& edit, ExportPaneState& pane);

}  // namespace quarn::ui
