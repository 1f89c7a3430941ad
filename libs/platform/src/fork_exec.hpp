#pragma once
// The one place that starts child processes. Everything the new process needs is
// prepared by the caller, so that between the fork and the exec it only makes
// async-signal-safe calls (the parent has threads, and a fork copies only one).
//
// The forks happen on one long-lived thread: a parent-death signal fires when the
// thread that forked ends, not the process, so forking from a job's own thread would
// kill its child as soon as that thread finished.

#include <expected>
#include <string>
#include <vector>

#include <sys/types.h>

#include "quarn/platform/process.hpp"

namespace quarn::platform::detail {

struct ForkExecPlan {
  std::vector<std::string> candidates;  // the paths tried in turn, as execvp would
  std::vector<char*> argv;              // ends with nullptr
  char** envp = nullptr;
  int stdio[3] = {-1, -1, -1};  // descriptor to become 0, 1, 2; -1 keeps ours
  Lifetime lifetime = Lifetime::WithParent;
  int nicer_by = 0;  // added to the child's niceness
};

// The child's id, or the errno of the failed fork or exec.
[[nodiscard]] std::expected<pid_t, int> fork_exec(const ForkExecPlan& plan);

}  // namespace quarn::platform::detail
