#pragma once
// Whether the ffmpeg program runs, asked without waiting for the answer.

#include <optional>

#include <sys/types.h>

#include "quarn/platform/process.hpp"

namespace quarn::ffmpeg {

// `ffmpeg -version` started and left to run: the program loads every one of its
// libraries before it answers, which a start-up need not wait for. Destroying a
// check that has not answered kills the program and reaps it.
class AvailabilityCheck {
 public:
  // Starts the program on the calling thread, which reads the environment for it; a
  // program that cannot be started is the answer false at once.
  [[nodiscard]] static AvailabilityCheck start();

  // Nothing while the program runs; then true exactly when it exited with code 0.
  [[nodiscard]] std::optional<bool> poll();
  // The answer, waited for.
  [[nodiscard]] bool wait();
  // The running program's process id; -1 once the answer is in.
  [[nodiscard]] pid_t pid() const noexcept { return child_ ? child_->pid() : -1; }

 private:
  std::optional<platform::Child> child_;
  std::optional<bool> answer_;
};

}  // namespace quarn::ffmpeg
