#include "quarn/platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace quarn::platform {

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
    fd_ = -1;
  }
}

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
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(make_error("could not create a pipe", errno));
  PipePair p{Fd(lift_above_stdio(fds[0])), Fd(lift_above_stdio(fds[1]))};
  if (!p.read || !p.write) return std::unexpected(make_error("could not create a pipe", errno));
  return p;
}

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t fa_{};
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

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
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill();
    pid_ = other.pid_;
    other.pid_ = -1;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() { kill(); }

void Child::signal(int sig) const noexcept {
  if (pid_ > 0) ::kill(pid_, sig);
}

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

std::expected<ExitStatus, ProcessError> Child::wait() {
  stdin_.reset();
  if (pid_ <= 0) return std::unexpected(ProcessError{ECHILD, "the process was already waited for"});
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  const int err = errno;
  pid_ = -1;
  if (r < 0) return std::unexpected(make_error("could not wait for the process", err));
  return decode_status(status);
}

std::expected<std::optional<ExitStatus>, ProcessError> Child::try_wait() {
  if (pid_ <= 0) return std::unexpected(ProcessError{ECHILD, "the process was already waited for"});
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return std::optional<ExitStatus>{};
  const int err = errno;
  pid_ = -1;
  if (r < 0) return std::unexpected(make_error("could not wait for the process", err));
  return std::optional<ExitStatus>{decode_status(status)};
}

[[nodiscard]] std::expected<Child, ProcessError> spawn(const Command& command) {
  ignore_sigpipe_process_wide();
  const std::string what = fmt::format("could not start {}", command.program);
  if (command.program.empty()) return std::unexpected(ProcessError{ENOENT, what + ": no program given"});

  FileActions fa;
  SpawnAttr attr;
  if (!fa.ok() || !attr.ok()) return std::unexpected(make_error(what, ENOMEM));

  // The child starts with no blocked signals and SIGPIPE at its default, whatever the
  // parent's threads have set.
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(attr.get(), &empty_mask);
  ::posix_spawnattr_setsigdefault(attr.get(), &defaults);
  // Its own process group, so that a kill reaches what it started too (a wrapper
  // script's own children would otherwise keep running and hold our pipes open).
  ::posix_spawnattr_setpgroup(attr.get(), 0);
  ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  Child child;
  // Child-side pipe ends, closed in the parent once the child has started.
  Fd child_ends[3];
  const Stdio modes[3] = {command.stdin_mode, command.stdout_mode, command.stderr_mode};
  Fd* parent_ends[3] = {&child.stdin_, &child.stdout_, &child.stderr_};
  for (int target = 0; target < 3; ++target) {
    switch (modes[target]) {
      case Stdio::Inherit: break;
      case Stdio::Null:
        if (::posix_spawn_file_actions_addopen(fa.get(), target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0) !=
            0)
          return std::unexpected(make_error(what, ENOMEM));
        break;
      case Stdio::Pipe: {
        auto p = make_pipe();
        if (!p) return std::unexpected(p.error());
        if (target == 0) {
          child_ends[0] = std::move(p->read);
          *parent_ends[0] = std::move(p->write);
        } else {
          child_ends[target] = std::move(p->write);
          *parent_ends[target] = std::move(p->read);
        }
        if (::posix_spawn_file_actions_adddup2(fa.get(), child_ends[target].get(), target) != 0)
          return std::unexpected(make_error(what, ENOMEM));
        break;
      }
    }
  }

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool search = command.program.find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&pid, command.program.c_str(), fa.get(), attr.get(), argv.data(), environ)
                        : ::posix_spawn(&pid, command.program.c_str(), fa.get(), attr.get(), argv.data(), environ);
  if (rc != 0) return std::unexpected(make_error(what, rc));
  child.pid_ = pid;
  return child;
}

[[nodiscard]] std::expected<ExitStatus, ProcessError> run(const Command& command) {
  auto child = spawn(command);
  if (!child) return std::unexpected(child.error());
  child->stdout_pipe().reset();
  child->stderr_pipe().reset();
  return child->wait();
}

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
