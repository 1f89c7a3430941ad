#pragma once
// The document's own commands (core/edit/commands.hpp) run on the application's
// document: its history, selection, playhead and status move into an editor state
// for the call and back afterwards. Without an active sequence nothing runs.

#include <functional>

#include "quarn/core/edit/commands.hpp"

namespace quarn::ui {

struct Editor;

void run_editor_command(Editor& app, const std::function<void(core::EditorState&)>& command);

}  // namespace quarn::ui
