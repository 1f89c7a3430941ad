// Whether the ffmpeg program runs, asked behind the first frame.
#include <fmt/format.h>

#include "quarn/ffmpeg/ffmpeg.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/app/frame_steps.hpp"

namespace quarn::ui {

std::string ffmpeg_missing_status() {
  return fmt::format("ffmpeg not found at '{}' \u2014 import and export will fail. Install it, or set {}.",
                     ffmpeg::ffmpeg_path().string(), "QUARN_FFMPEG");
}

void poll_ffmpeg_check(core::EditorState& edit, JobState& jobs, int frames_drawn) {
  if (!jobs.ffmpeg_check_started) {
    // The first frame counts as drawn once the next one begins.
    if (frames_drawn < 2) return;
    jobs.ffmpeg_check = ffmpeg::AvailabilityCheck::start();
    jobs.ffmpeg_check_started = true;
  }
  if (!jobs.ffmpeg_check) return;
  const std::optional<bool> found = jobs.ffmpeg_check->poll();
  if (!found) return;
  jobs.ffmpeg_check.reset();
  if (!*found) edit.status_line = ffmpeg_missing_status();
}

}  // namespace quarn::ui
