// Taking the update check's answer.
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

void poll_update_check(Editor& app) {
  std::visit(
      [&](auto&& exit) {
        using E = std::decay_t<decltype(exit)>;
        if constexpr (std::is_same_v<E, log::WorkerDied>) {
          app.jobs.update.state = UpdateState::Failed;
        } else if constexpr (!std::is_same_v<E, log::WorkerRunning>) {
          const UpdateOutcome& outcome = exit.value;
          if (std::holds_alternative<UpToDate>(outcome))
            app.jobs.update.state = UpdateState::UpToDate;
          else if (std::holds_alternative<UpdateInfo>(outcome)) {
            app.jobs.update.state = UpdateState::Available;
            app.jobs.update.release = std::get<UpdateInfo>(outcome);
          } else
            app.jobs.update.state = UpdateState::Failed;
        }
      },
      log::watch_worker_exit(app.jobs.update.worker));
}

}  // namespace quarn::ui
