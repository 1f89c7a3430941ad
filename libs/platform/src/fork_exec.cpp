#include "fork_exec.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quarn/platform/thread_name.hpp"

namespace quarn::platform::detail {
namespace {

// ---- In the new process: async-signal-safe calls only. ----

void report_and_exit(int error_fd, int code) noexcept {
  if (error_fd >= 0) {
    const char* p = reinterpret_cast<const char*>(&code);
    std::size_t left = sizeof code;
    while (left > 0) {
      const ssize_t n = ::write(error_fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  ::_exit(127);
}

// The parent's handlers must not run in the child before the exec replaces them, and
// an ignored SIGPIPE or SIGCHLD would change how the program sees pipes and children.
void default_signal_handlers() noexcept {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if (old.sa_handler != SIG_DFL && (old.sa_handler != SIG_IGN || sig == SIGPIPE || sig == SIGCHLD))
      ::sigaction(sig, &dfl, nullptr);
  }
}

// Binds the process to the life of `parent`: none of it may outlive a parent killed
// between our fork and this call, so the parent's id is checked once the signal is set.
void die_with(pid_t parent, int sig, int error_fd) noexcept {
  if (::prctl(PR_SET_PDEATHSIG, sig) != 0) report_and_exit(error_fd, errno);
  if (::getppid() != parent) ::_exit(127);
}

[[noreturn]] void exec_program(const ForkExecPlan& plan, int error_fd) noexcept {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int failure = ENOENT;
  bool denied = false;
  for (const std::string& path : plan.candidates) {
    ::execve(path.c_str(), plan.argv.data(), plan.envp);
    failure = errno;
    if (failure == EACCES) denied = true;
    if (failure != ENOENT && failure != ENOTDIR && failure != EACCES) break;
  }
  report_and_exit(error_fd, denied && (failure == ENOENT || failure == ENOTDIR) ? EACCES : failure);
  ::_exit(127);
}

// The watcher stays between us and the program so that the program's whole process
// group ends with it: when the program exits, or when our process dies (by any
// signal, SIGKILL included), the watcher kills what the program started.
[[noreturn]] void watch_program(const ForkExecPlan& plan, pid_t parent, pid_t parent_group, int error_fd) noexcept {
  const pid_t self = ::getpid();
  // Its own parent-death signal is one it waits for, so it can act on it.
  die_with(parent, SIGHUP, error_fd);
  const pid_t program = ::_Fork();
  if (program < 0) report_and_exit(error_fd, errno);
  if (program == 0) {
    die_with(self, SIGKILL, error_fd);
    exec_program(plan, error_fd);
  }
  // The watcher holds nothing that a reader of the program's output waits on.
  if (::close_range(0, ~0u, 0) != 0)
    for (int fd = 0; fd < 65536; ++fd) ::close(fd);
  sigset_t wanted;
  sigemptyset(&wanted);
  for (const int sig : {SIGCHLD, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&wanted, sig);
  for (;;) {
    siginfo_t info{};
    const int sig = ::sigwaitinfo(&wanted, &info);
    if (::getppid() != parent) {
      ::kill(0, SIGKILL);  // the group, the watcher included
      ::_exit(137);
    }
    if (sig == SIGCHLD) {
      siginfo_t ended{};
      if (::waitid(P_PID, static_cast<id_t>(program), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid == 0)
        continue;
      // Out of the group first, so the kill spares the watcher that reports the end;
      // the unreaped program keeps the group's id from being given to anyone else.
      if (::setpgid(0, parent_group) == 0) ::kill(-self, SIGKILL);
      int status = 0;
      while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFSIGNALED(status)) {
        const int by = WTERMSIG(status);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(by, &dfl, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, by);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::kill(self, by);
        ::_exit(128 + by);
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }
    if (sig > 0) ::kill(program, sig);  // our own request to end it, passed on
  }
}

[[noreturn]] void start_child(const ForkExecPlan& plan, pid_t parent, pid_t parent_group, int error_fd) noexcept {
  // Its own process group, so that a kill reaches what it started too (a wrapper
  // script's own children would otherwise keep running and hold our pipes open).
  ::setpgid(0, 0);
  // Best effort: a child left at our own priority still does its work.
  if (plan.nicer_by != 0) (void)::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + plan.nicer_by);
  default_signal_handlers();
  for (int target = 0; target < 3; ++target) {
    if (plan.stdio[target] >= 0 && ::dup2(plan.stdio[target], target) < 0) report_and_exit(error_fd, errno);
  }
  switch (plan.lifetime) {
    case Lifetime::Detached: break;
    case Lifetime::WithParent: die_with(parent, SIGKILL, error_fd); break;
    case Lifetime::WithDescendants: watch_program(plan, parent, parent_group, error_fd);
  }
  exec_program(plan, error_fd);
}

// ---- In this process. ----

std::expected<pid_t, int> fork_and_wait_for_exec(const ForkExecPlan& plan) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  const pid_t parent = ::getpid();
  const pid_t parent_group = ::getpgrp();
  const pid_t pid = ::_Fork();
  if (pid < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(err);
  }
  if (pid == 0) {
    ::close(fds[0]);
    start_child(plan, parent, parent_group, fds[1]);
  }
  ::close(fds[1]);
  // End of input: the exec closed the last copy of the write end.
  int code = 0;
  ssize_t got = 0;
  for (;;) {
    got = ::read(fds[0], &code, sizeof code);
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ::close(fds[0]);
  if (got == static_cast<ssize_t>(sizeof code)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(code);
  }
  return pid;
}

class Spawner {
 public:
  Spawner() {
    // Blocked here, so the child starts with every signal blocked until it has set
    // its handlers back to the defaults.
    std::thread([this]() noexcept {
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
      set_current_thread_name("quarn-spawner");
      serve();
    }).detach();
  }

  std::expected<pid_t, int> run(const ForkExecPlan& plan) {
    std::lock_guard one_at_a_time(callers_);
    std::unique_lock lock(mutex_);
    request_ = &plan;
    result_.reset();
    wake_.notify_all();
    wake_.wait(lock, [this] { return result_.has_value(); });
    return *std::exchange(result_, std::nullopt);
  }

 private:
  // It only forks and waits for the exec, so it needs none of the job supervision.
  [[noreturn]] void serve() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return request_ != nullptr; });
      result_ = fork_and_wait_for_exec(*std::exchange(request_, nullptr));
      wake_.notify_all();
    }
  }

  std::mutex callers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  const ForkExecPlan* request_ = nullptr;
  std::optional<std::expected<pid_t, int>> result_;
};

}  // namespace

std::expected<pid_t, int> fork_exec(const ForkExecPlan& plan) {
  // Never destroyed: its thread runs until the process ends, and a child's parent-death
  // signal is tied to that thread.
  static Spawner& spawner = *new Spawner;
  return spawner.run(plan);
}

}  // namespace quarn::platform::detail
