// Taking the update check's answer.
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {
namespace {

// Release and message are cleared first, so a release is present just in the Available state and a
// message just in Failed, whatever the previous check left behind.
void settle(UpdateCheck& check, UpdateOutcome outcome) {
  check.release.reset();
  check.message.clear();
  if (std::holds_alternative<UpToDate>(outcome)) {
    check.state = UpdateState::UpToDate;
  } else if (auto* info = std::get_if<UpdateInfo>(&outcome)) {
    check.state = UpdateState::Available;
    check.release = std::move(*info);
  } else {
    check.state = UpdateState::Failed;
    check.message = std::move(std::get<UpdateFailed>(outcome).message);
  }
}

}  // namespace

// Polls without settling anything while the worker is still running; the check then keeps its
// state. A worker that died is settled as a failure.
void poll_update_check(JobState& jobs) {
  UpdateCheck& check = jobs.update;
  std::visit(
      [&](auto&& exit) {
        using E = std::decay_t<decltype(exit)>;
        if constexpr (std::is_same_v<E, log::WorkerDied>) {
          settle(check, UpdateFailed{"Update check thread panicked"});
        } else if constexpr (!std::is_same_v<E, log::WorkerRunning>) {
          settle(check, std::move(exit.value));
        }
      },
      log::watch_worker_exit(check.worker));
}

}  // namespace quarn::ui
