#pragma once
// Runs a desktop helper (a file dialog, the URL opener) to its end, collecting its
// standard output while `pump` keeps the caller's window alive.

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "quarn/platform/process.hpp"

namespace quarn::platform {

struct DialogRun {
  ExitStatus status;
  std::string output;
};

[[nodiscard]] std::expected<DialogRun, ProcessError> run_dialog_child(const Command& command,
                                                                      const std::function<void()>& pump,
                                                                      std::chrono::milliseconds pump_every);

}  // namespace quarn::platform
