// Whether the ffmpeg program runs, found out beside the start-up.
#include <sys/resource.h>

#include <fmt/core.h>

#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

std::string ffmpeg_missing_status() {
  return fmt::format("ffmpeg not found at '{}' \u2014 import and export will fail. Install it, or set {}.",
                     ffmpeg::ffmpeg_path().string(), "QUARN_FFMPEG");
}

void start_ffmpeg_probe(Editor& app) {
  (void)log::spawn_named_worker(app.jobs.ffmpeg_probe, "quarn-ffmpeg", [] {
    // On Linux the priority is this thread's own, and the program started from it
    // inherits it, so neither takes time from the first frames on a busy machine.
    (void)::setpriority(PRIO_PROCESS, 0, 19);
    return ffmpeg::ffmpeg_available();
  });
}

// No repaint waits for the answer: only a program that is there but does not run
// fails, and the next frame shows it (import and export report their own failures).
void poll_ffmpeg_probe(Editor& app) {
  const auto exit = log::watch_worker_exit(app.jobs.ffmpeg_probe);
  const auto* done = std::get_if<log::WorkerFinished<bool>>(&exit);
  if (done != nullptr && !done->value) app.status = ffmpeg_missing_status();
}

}  // namespace quarn::ui
