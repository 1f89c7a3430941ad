// Project commands reached from the shortcuts. Saving, opening and importing through
// the desktop's dialogs are not in this build yet: each says so on the status line.
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

void save_project_dialog(App& app, bool ask_for_path) {
  (void)ask_for_path;
  app.status = "Saving is not available in this build";
}

void request_project_action(App& app, PendingProjectAction action) {
  if (app.document.dirty) {
    app.view.pending_action = std::move(action);
    app.view.dialogs.discard_changes = true;
    return;
  }
  run_project_action(app, std::move(action));
}

void run_project_action(App& app, PendingProjectAction action) {
  (void)action;
  app.status = "Opening projects is not available in this build";
}

void import_media_dialog(App& app) { app.status = "Importing is not available in this build"; }

}  // namespace quarn::ui
