/*
 * Starts child processes, connects their standard streams to pipes or /dev/null, and collects how
 * they ended. spawn() resolves the program name, builds the child-side and parent-side
 * descriptors, and passes a prepared plan to detail::fork_exec. The returned Child owns the pid
 * and the parent's pipe ends until wait(), try_wait() or kill() reaps the process, after which
 * pid_ is -1 and guards against signalling a stranger. Fd closes what it owns, so early returns
 * release half-built pipes. The free functions at the end move bytes over such pipes and retry
 * when a signal interrupts them.
 */
#include "quarn/platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fork_exec.hpp"

extern char** environ;

namespace quarn::platform {

// Closes the descriptor held so far before taking over the other one. Without the self check,
// reset() would close the very descriptor being moved.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void Fd::reset() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    // Forgetting the number makes a second reset() harmless; the system may already have given the
    // same number to another open file.
    fd_ = -1;
  }
}

// Writing to a pipe whose reader has gone then fails with EPIPE, which write_all() reports as
// false, instead of ending the whole program.
void ignore_sigpipe_process_wide() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
  });
}

namespace {

std::string errno_text(int code) { return std::strerror(code); }

[[nodiscard]] ProcessError make_error(std::string_view what, int code) {
  return ProcessError{code, fmt::format("{}: {}", what, errno_text(code))};
}

// A pipe end below 3 could be dup2'ed onto itself in the child, which would keep its
// close-on-exec flag and close it at exec; move such ends out of the way.
int lift_above_stdio(int fd) {
  if (fd >= 3) return fd;
  // The duplicate gets the lowest free number from 3 up, and the original is closed whether or not
  // this worked. A failure comes back as -1, which the callers detect by testing the Fd they wrap
  // it in.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

struct PipePair {
  Fd read;
  Fd write;
};

[[nodiscard]] std::expected<PipePair, ProcessError> make_pipe() {
  int fds[2];
  // Close-on-exec keeps the pipe out of children started at the same time by other threads. A
  // stray copy of a write end there would keep the reader from seeing end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(make_error("could not create a pipe", errno));
  PipePair p{Fd(lift_above_stdio(fds[0])), Fd(lift_above_stdio(fds[1]))};
  if (!p.read || !p.write) return std::unexpected(make_error("could not create a pipe", errno));
  return p;
}

// The paths execvp would try for `program`, worked out here because the search
// itself is not safe between a fork and an exec.
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  // An empty PATH counts the same as an unset one, so the fallback list applies to both.
  std::string_view rest = path && *path ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty entry means the current directory, so the bare name is tried there. With PATH
    // "/usr/bin::/opt" and program "ls" the result is "/usr/bin/ls", "ls", "/opt/ls", in that
    // order.
    out.push_back(dir.empty() ? program : fmt::format("{}/{}", dir, program));
    if (colon == std::string_view::npos) return out;
    rest.remove_prefix(colon + 1);
  }
}

// A process that exits with 3 gives code 3; one ended by SIGKILL gives signal 9 and leaves code as
// ExitStatus initialises it.
ExitStatus decode_status(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      ends_group_(other.ends_group_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
  // Ownership of the process has moved; a pid left here would make the source's destructor kill
  // it.
  other.pid_ = -1;
}

// The child held until now is killed and reaped first, so this can block briefly and must come
// before pid_ is overwritten.
Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill();
    pid_ = other.pid_;
    other.pid_ = -1;
    ends_group_ = other.ends_group_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() { kill(); }

void Child::signal(int sig) const noexcept {
  // The check matters because kill() gives pid 0 and -1 a wider meaning: the caller's own group,
  // and every process it may signal.
  if (pid_ > 0) ::kill(pid_, sig);
}

// Ends the child by force and blocks until it is reaped. Both the group and the process itself are
// signalled, since the first call does not reach a child that leads no group. With no child left,
// it just closes the pipes.
void Child::kill() noexcept {
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  if (pid_ <= 0) return;
  // The child is unreaped here, so its group id cannot have been given to another.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// Called once waitid() has reported the end without reaping, so waitpid() here returns at once.
// The group must be signalled before that call, which frees the pid for reuse.
ExitStatus Child::reap_ended() {
  // Still unreaped, so its group id cannot have been given to another; what it
  // started and left behind goes with it.
  if (ends_group_) ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return decode_status(status);
}

std::expected<ExitStatus, ProcessError> Child::wait() {
  // A child that reads its input to the end would otherwise never finish, and this call would
  // block forever. try_wait() leaves stdin open, so a caller that polls has to close it.
  stdin_.reset();
  if (pid_ <= 0) return std::unexpected(ProcessError{ECHILD, "the process was already waited for"});
  siginfo_t info{};
  int r;
  // WNOWAIT reports the end but leaves the process as a zombie, which reserves its pid until
  // reap_ended() has dealt with the group.
  while ((r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
  }
  if (r < 0) {
    const int err = errno;
    // The pid can no longer be relied on to be this child, so the destructor must not signal it.
    pid_ = -1;
    return std::unexpected(make_error("could not wait for the process", err));
  }
  return reap_ended();
}

std::expected<std::optional<ExitStatus>, ProcessError> Child::try_wait() {
  if (pid_ <= 0) return std::unexpected(ProcessError{ECHILD, "the process was already waited for"});
  siginfo_t info{};
  int r;
  while ((r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR) {
  }
  if (r < 0) {
    const int err = errno;
    pid_ = -1;
    return std::unexpected(make_error("could not wait for the process", err));
  }
  // With WNOHANG, waitid() also succeeds when nothing has ended yet. It then leaves si_pid at
  // zero, and the empty optional says the child is still running.
  if (info.si_pid == 0) return std::optional<ExitStatus>{};
  return std::optional<ExitStatus>{reap_ended()};
}

[[nodiscard]] std::expected<Child, ProcessError> spawn(const Command& command) {
  ignore_sigpipe_process_wide();
  const std::string what = fmt::format("could not start {}", command.program);
  if (command.program.empty()) return std::unexpected(ProcessError{ENOENT, what + ": no program given"});

  // pid_ is set only after the fork succeeds, so a return before that has no process to kill and
  // merely closes the pipe ends.
  Child child;
  child.ends_group_ = command.lifetime != Lifetime::Detached;
  detail::ForkExecPlan plan;
  plan.lifetime = command.lifetime;
  plan.nicer_by = command.priority == Priority::Background ? 10 : 0;
  // Child-side ends, closed here once the child has started.
  Fd child_ends[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  Fd* parent_ends[3] = {&child.stdin_, &child.stdout_, &child.stderr_};
  for (int target = 0; target < 3; ++target) {
    switch (modes[target]) {
      case Stdio::Inherit: break;
      case Stdio::Null: {
        const int fd = ::open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (fd < 0) return std::unexpected(make_error(what, errno));
        child_ends[target] = Fd(lift_above_stdio(fd));
        if (!child_ends[target]) return std::unexpected(make_error(what, errno));
        break;
      }
      case Stdio::Pipe: {
        // The parent must not keep its copy of the child's end: while it held a write end,
        // read_to_end() would never see end of file.
        auto p = make_pipe();
        if (!p) return std::unexpected(p.error());
        if (target == 0) {
          child_ends[0] = std::move(p->read);
          *parent_ends[0] = std::move(p->write);
        } else {
          child_ends[target] = std::move(p->write);
          *parent_ends[target] = std::move(p->read);
        }
        break;
      }
    }
    plan.stdio[target] = child_ends[target].get();
  }

  plan.candidates = exec_candidates(command.program);
  // Room for the program name, the arguments and the closing null: three arguments need five
  // entries. The pointers borrow the strings of `command`, which therefore has to stay unchanged
  // until fork_exec() returns.
  plan.argv.reserve(command.args.size() + 2);
  plan.argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) plan.argv.push_back(const_cast<char*>(a.c_str()));
  plan.argv.push_back(nullptr);
  plan.envp = environ;

  auto pid = detail::fork_exec(plan);
  if (!pid) return std::unexpected(make_error(what, pid.error()));
  child.pid_ = *pid;
  return child;
}

[[nodiscard]] std::expected<ExitStatus, ProcessError> run(const Command& command) {
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  // Nobody reads these pipes here. Closing them makes further output fail in the child, where an
  // open but unread pipe would fill up and leave both sides waiting.
  child->stdout_pipe().reset();
  child->stderr_pipe().reset();
  return child->wait();
}

// Returns 0 at end of file and a negative value on failure, with errno still set for the caller.
std::ptrdiff_t read_some(const Fd& fd, std::span<std::byte> buffer) noexcept {
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool write_all(const Fd& fd, std::span<const std::byte> bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A pipe may accept part of the data, so the loop goes on with the rest: if 4096 of 10000
    // bytes were written, 5904 remain.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

[[nodiscard]] std::expected<std::string, ProcessError> read_to_end(const Fd& fd) {
  std::string out;
  std::byte buf[8192];
  for (;;) {
    const auto n = read_some(fd, buf);
    if (n == 0) return out;
    if (n < 0) return std::unexpected(make_error("could not read from the process", errno));
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
}

}  // namespace quarn::platform
