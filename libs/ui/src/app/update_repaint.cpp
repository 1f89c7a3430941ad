// When the next frame is wanted.
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_update.hpp"
#include "quarn/ui/app/playback_pacing.hpp"
#include "quarn/ui/project/open_job.hpp"
#include "quarn/ui/shell/repaint.hpp"

namespace quarn::ui {

namespace {

// Waking a little after the picture's edge keeps a clock that lags the wall clock by
// a hair from drawing the old picture again just before it.
constexpr std::chrono::milliseconds kPaceSlack{1};
// Shuttling fast passes pictures quicker than a display shows them.
constexpr std::chrono::milliseconds kShortestPace{8};

std::optional<Repaint> playback_answer(const core::EditorState& edit, const Transport& transport,
                                       const DecodingState& decoding) {
  const Transport& t = transport;
  double speed = 0.0;
  if (t.edit.transport == ShuttleState::Playing) speed = 1.0;
  if (t.edit.transport == ShuttleState::Shuttling) speed = static_cast<double>(t.shuttle_speed);
  if (speed == 0.0) return std::nullopt;
  const auto until = until_next_picture(t.edit.playhead, playback_rate(active_sequence(edit)), speed);
  if (!until) return Repaint::now();
  auto delay = *until + kPaceSlack;
  if (speed != 1.0) delay = std::max<std::chrono::nanoseconds>(delay, kShortestPace);
  // A picture still being decoded is drawn as soon as the decoder has it.
  const bool complete = decoding.pacing.shown_playhead == t.edit.playhead;
  return complete ? Repaint::paced(delay) : Repaint::after(delay);
}

// What a frame with nothing moving asks for: the next deadline of a timer or a poll.
Repaint idle_answer(const Editor& app, std::chrono::steady_clock::time_point now) {
  // The status line counts the seconds of an open on its worker.
  if (project_open_running(app.jobs)) return Repaint::after(std::chrono::milliseconds(250));
  if (app.jobs.update.worker.running()) return Repaint::after(std::chrono::milliseconds(500));
  // The ffmpeg check starts on the frame after the first and is then polled.
  if (!app.jobs.ffmpeg_check_started && app.view.frames_drawn == 1) return Repaint::now();
  if (app.jobs.ffmpeg_check) return Repaint::after(std::chrono::milliseconds(50));
  // The Hub's cache figure is shown once its measurement is back.
  if (app.jobs.cache_usage.running()) return Repaint::after(std::chrono::milliseconds(100));
  if (app.edit.dirty) {
    const auto left = kRecoveryInterval - (now - app.jobs.last_recovery_snapshot);
    return Repaint::after(
        std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(left)));
  }
  return Repaint::none();
}

}  // namespace

bool background_job_running(const Editor& app) {
  return app.jobs.export_job || !app.jobs.proxies.empty() || app.jobs.ingest.in_flight > 0 || app.jobs.stretch ||
         !app.jobs.filmstrips.empty() || app.analysis.silence.running();
}

Repaint repaint_answer(const Editor& app, std::chrono::steady_clock::time_point now) {
  // Playing, the jobs are polled at the pictures' pace too.
  if (const auto paced = playback_answer(app.edit, app.transport, app.decoding)) return *paced;
  if (app.view.files_hovering) return Repaint::now();
  const Repaint waiting = idle_answer(app, now);
  // A job's progress alone is drawn at the poll's pace: its thread's repaint request at
  // its end, the decoder's for a new picture and input each cut the wait short.
  return background_job_running(app) ? waiting.sooner(Repaint::after(kJobPollInterval)) : waiting;
}

}  // namespace quarn::ui
