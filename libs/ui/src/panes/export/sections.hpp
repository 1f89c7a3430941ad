#pragma once
// The pane's three sections and the edit pattern they share.

#include <functional>

#include "quarn/core/document/project.hpp"
#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

struct Editor;

// Commits (or, inside a drag, writes in place) and runs the after-edit hooks.
void commit_pane_edit(Editor& app, GestureStep step, const std::function<void(core::Project&)>& edit);

void sequence_section(Editor& app);
void shorts_section(Editor& app);
void export_section(Editor& app);

}  // namespace quarn::ui
