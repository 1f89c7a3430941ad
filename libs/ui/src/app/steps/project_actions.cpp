// Project commands reached from the shortcuts; saving and opening are in
// project/actions.cpp. Importing through the desktop's dialog is not in this build yet.
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"
#include "quarn/ui/app/media.hpp"

namespace quarn::ui {

void request_project_action(Editor& app, PendingProjectAction action) {
  if (app.edit.dirty) {
    app.view.pending_action = std::move(action);
    app.view.dialogs.discard_changes = true;
    return;
  }
  run_project_action(app, std::move(action));
}

}  // namespace quarn::ui
