/*
 * Runs ffmpeg with -version as a child process and takes the answer from its exit status: start()
 * spawns it, poll() asks without blocking, wait() blocks, and whichever settles the answer stores
 * it and drops the child.
 */
#include "quarn/ffmpeg/availability.hpp"

#include "quarn/ffmpeg/ffmpeg.hpp"

namespace quarn::ffmpeg {

AvailabilityCheck AvailabilityCheck::start() {
  platform::Command c = ffmpeg_command();
  c.arg("-version");
  c.stdout_mode = platform::Stdio::Null;
  c.stderr_mode = platform::Stdio::Null;
  AvailabilityCheck check;
  if (auto child = platform::spawn(c)) {
    check.child_ = std::move(*child);
  } else {
    check.answer_ = false;
  }
  return check;
}

std::optional<bool> AvailabilityCheck::poll() {
  if (answer_ || !child_) return answer_;
  const auto status = child_->try_wait();
  // Still running; a failed try_wait falls through and counts as not available.
  if (status && !status->has_value()) return std::nullopt;
  answer_ = status && (*status)->success();
  child_.reset();
  return answer_;
}

bool AvailabilityCheck::wait() {
  if (!answer_ && child_) {
    const auto status = child_->wait();
    answer_ = status && status->success();
    child_.reset();
  }
  return answer_.value_or(false);
}

}  // namespace quarn::ffmpeg
