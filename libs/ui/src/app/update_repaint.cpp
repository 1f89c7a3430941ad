// When the next frame is wanted.
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/frame_update.hpp"

namespace quarn::ui {

bool frame_is_idle(const Editor& app) {
  const Transport& t = app.transport;
  const bool still = t.state == ShuttleState::Stopped || (t.state == ShuttleState::Shuttling && t.shuttle_speed == 0);
  return still && !app.jobs.export_job && app.jobs.proxies.empty() && app.jobs.ingest.in_flight == 0 &&
         !app.jobs.stretch && !app.analysis.silence.running() && !app.view.files_hovering;
}

Repaint repaint_answer(const Editor& app, std::chrono::steady_clock::time_point now) {
  if (!frame_is_idle(app)) return Repaint::now();
  // The status line counts the seconds of an open on its worker.
  if (project_open_running(app)) return Repaint::after(std::chrono::milliseconds(250));
  if (app.jobs.update.worker.running()) return Repaint::after(std::chrono::milliseconds(500));
  if (app.document.dirty) {
    const auto left = kRecoveryInterval - (now - app.jobs.last_recovery_snapshot);
    return Repaint::after(
        std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(left)));
  }
  return Repaint::none();
}

}  // namespace quarn::ui
