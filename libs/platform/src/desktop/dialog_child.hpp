#pragma once
// Runs a desktop helper (a file dialog, the URL opener) to its end, collecting its
// standard output while `pump` keeps the caller's window alive. A request to end the
// program ends the helper and its descendants at once.

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "quarn/platform/process.hpp"

namespace quarn::platform {

struct DialogRun {
  ExitStatus status;
  std::string output;
  bool ended_for_quit = false;  // the program is asked to end; the helper was killed
};

[[nodiscard]] std::expected<DialogRun, ProcessError> run_dialog_child(const Command& command,
                                                                      const std::function<void()>& pump,
                                                                      std::chrono::milliseconds pump_every);

}  // namespace quarn::platform
