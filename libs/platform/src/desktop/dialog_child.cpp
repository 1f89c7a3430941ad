/*
 * Works in two stages: it first drains the helper's pipe until it ends, then polls for the exit
 * status, since a helper may close its output before it exits. Both stages call `pump` about once
 * per `pump_every`. It belongs on the UI thread, because `quit_requested` pumps SDL's queue.
 */
#include "desktop/dialog_child.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <thread>

#include <poll.h>

#include <fmt/format.h>

#include "quarn/platform/window.hpp"

namespace quarn::platform {

std::expected<DialogRun, ProcessError> run_dialog_child(const Command& command, const std::function<void()>& pump,
                                                        std::chrono::milliseconds pump_every) {
  Command c = command;
  c.stdin_mode = Stdio::Null;
  c.stdout_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Null;
  // A dialog's helpers must not stay on screen after the editor has gone.
  c.lifetime = Lifetime::WithDescendants;
  auto child = spawn(c);
  if (!child) return std::unexpected(std::move(child.error()));
  Fd out = child->take_stdout();
  DialogRun result;
  std::array<std::byte, 4096> buffer{};
  // poll takes a negative time-out as endless, so `pump_every` must not be negative.
  const int timeout_ms = static_cast<int>(pump_every.count());
  while (out.valid()) {
    pollfd p{out.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    // An interrupted poll is not a failure: it reads nothing and goes on to the pump.
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const auto n = read_some(out, buffer);
      // Zero is the end of the output; a read error ends the stage too.
      if (n <= 0) break;
      result.output.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    }
    if (pump) pump();
    if (quit_requested()) {
      child->kill();
      result.ended_for_quit = true;
      return result;
    }
  }
  out.reset();
  for (;;) {
    auto status = child->try_wait();
    if (!status) return std::unexpected(std::move(status.error()));
    if (*status) {
      result.status = **status;
      return result;
    }
    if (pump) pump();
    std::this_thread::sleep_for(pump_every);
  }
}

}  // namespace quarn::platform
