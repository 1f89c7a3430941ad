// Telling a termination signal from a close of the window. SDL turns both SIGTERM
// and SIGINT and the last window's close into the same quit event; a handler of ours
// in front of SDL's remembers that a signal came.
#include <atomic>
#include <csignal>
#include <iterator>

#include "events.hpp"
#include "quarn/platform/window.hpp"

namespace quarn::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

std::atomic<bool> g_terminating{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// What was installed before ours, per signal of kSignals; written before ours is.
struct sigaction g_previous[std::size(kSignals)];

void on_termination(int sig, siginfo_t* info, void* context) {
  g_terminating.store(true, std::memory_order_relaxed);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] != sig) continue;
    const struct sigaction& before = g_previous[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
    }
  }
}

}  // namespace

namespace detail {

void watch_termination_signals() noexcept {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current {};
    if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // Only in front of a handler: with none, the signal's default action ends the
    // program before anything could be saved, as it did before the window opened.
    const bool handled =
        (current.sa_flags & SA_SIGINFO) != 0 || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (!handled) continue;
    g_previous[i] = current;
    // Otherwise as the handler it stands in front of, so that waits end as they did.
    struct sigaction ours = current;
    ours.sa_sigaction = on_termination;
    ours.sa_flags = SA_SIGINFO | (current.sa_flags & (SA_RESTART | SA_ONSTACK));
    (void)::sigaction(kSignals[i], &ours, nullptr);
  }
}

}  // namespace detail

bool termination_requested() noexcept { return g_terminating.load(std::memory_order_relaxed); }

}  // namespace quarn::platform
