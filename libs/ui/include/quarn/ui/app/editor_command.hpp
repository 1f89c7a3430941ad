#pragma once
// The document's own commands (core/edit/commands.hpp) run in place on the editor's
// edit state (Editor::edit), whose hooks run the editor's follow-ups. Without an active sequence
// nothing runs.

#include <functional>

#include "quarn/core/edit/commands.hpp"

namespace quarn::ui {

void run_editor_command(core::EditorState& edit, const std::function<void(core::EditorState&)>& command);

}  // namespace quarn::ui
