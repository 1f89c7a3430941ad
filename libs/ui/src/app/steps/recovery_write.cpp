// The periodic recovery snapshot: the project as JSON under the recovery folder.
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

bool write_recovery_snapshot(App& app) {
  (void)app;
  return false;
}

}  // namespace quarn::ui
