#pragma once
// The pane's three sections and the edit pattern they share.

#include <functional>

#include "quarn/core/document/project.hpp"
#include "quarn/ui/widgets/gesture.hpp"

namespace quarn::ui {

class App;

// Commits (or, inside a drag, writes in place) and runs the after-edit hooks.
void commit_pane_edit(App& app, GestureStep step, const std::function<void(core::Project&)>& edit);

void sequence_section(App& app);
void shorts_section(App& app);
void export_section(App& app);

}  // namespace quarn::ui
