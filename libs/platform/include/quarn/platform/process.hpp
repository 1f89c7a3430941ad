#pragma once
// Child processes without a shell: an argument vector, each standard stream on the
// null device, inherited, or a pipe owned by the parent. A Child that goes out of
// scope before it was waited for is killed and reaped, so no path leaves a zombie,
// and a child ends when this process ends, however it ends.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace quarn::platform {

// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() noexcept = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() noexcept;

 private:
  int fd_ = -1;
};

enum class Stdio { Null, Inherit, Pipe };

// How long a child may live.
enum class Lifetime {
  // Killed when this process ends (a parent-death signal); whatever is left of its
  // process group is killed when it is reaped.
  WithParent,
  // As WithParent, and what the program starts ends with it even when this process is
  // killed outright: a small watcher process stays between us and the program and
  // kills the program's process group (a desktop dialog and its helpers).
  WithDescendants,
  // Outlives us, with what it starts (the URL opener: the browser is the user's).
  Detached,
};

// How much of the processor a child asks for.
enum class Priority {
  Normal,
  // Ten steps nicer than this process: work nobody waits for (a filmstrip, a proxy)
  // gives way to the editor's own frames.
  Background,
};

// What to run. A program name without a slash is looked up on PATH.
struct Command {
  std::string program;
  std::vector<std::string> args;  // not including the program itself
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  Lifetime lifetime = Lifetime::WithParent;
  Priority priority = Priority::Normal;

  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  Command& arguments(std::initializer_list<std::string_view> list) {
    for (const auto a : list) args.emplace_back(a);
    return *this;
  }
};

struct ProcessError {
  int code = 0;        // errno of the failing step
  std::string detail;  // shown to people
  [[nodiscard]] std::string message() const { return detail; }
};

// How a child ended: an exit code, or the signal that stopped it.
struct ExitStatus {
  int code = -1;
  int signal = 0;
  [[nodiscard]] bool success() const noexcept { return signal == 0 && code == 0; }
};

class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  [[nodiscard]] pid_t pid() const noexcept { return pid_; }
  [[nodiscard]] bool running() const noexcept { return pid_ > 0; }

  // The parent's ends of the pipes asked for; taking one hands over its ownership.
  Fd take_stdin() noexcept { return Fd(stdin_.release()); }
  Fd take_stdout() noexcept { return Fd(stdout_.release()); }
  Fd take_stderr() noexcept { return Fd(stderr_.release()); }
  Fd& stdin_pipe() noexcept { return stdin_; }
  Fd& stdout_pipe() noexcept { return stdout_; }
  Fd& stderr_pipe() noexcept { return stderr_; }

  // Closes our end of its standard input (so it sees end of input) and waits for the end.
  [[nodiscard]] std::expected<ExitStatus, ProcessError> wait();
  // Non-blocking: the status when it has ended, nothing while it runs.
  [[nodiscard]] std::expected<std::optional<ExitStatus>, ProcessError> try_wait();
  // SIGKILL, then reap. Safe to call on a child that already ended.
  void kill() noexcept;
  // Sends `sig` only while the child is unreaped: a reaped child's id may belong
  // to another process, and the id -1 would reach every process we may signal.
  void signal(int sig) const noexcept;

 private:
  friend std::expected<Child, ProcessError> spawn(const Command& command);
  [[nodiscard]] ExitStatus reap_ended();

  pid_t pid_ = -1;
  bool ends_group_ = true;  // the rest of its process group is killed when it is reaped
  Fd stdin_;
  Fd stdout_;
  Fd stderr_;
};

// Starts the command. Ignores SIGPIPE for the whole process first (once), so that a
// writer whose reader has gone gets EPIPE instead of dying.
[[nodiscard]] std::expected<Child, ProcessError> spawn(const Command& command);

// Starts the command and waits for it to end. Pipes asked for are closed unread.
[[nodiscard]] std::expected<ExitStatus, ProcessError> run(const Command& command);

void ignore_sigpipe_process_wide();

// Reads up to buffer.size() bytes, retrying on EINTR. 0 is end of input; -1 an error (errno set).
std::ptrdiff_t read_some(const Fd& fd, std::span<std::byte> buffer) noexcept;
// Writes all bytes, retrying on EINTR and partial writes. False on error (errno set).
bool write_all(const Fd& fd, std::span<const std::byte> bytes) noexcept;
// Reads to end of input.
[[nodiscard]] std::expected<std::string, ProcessError> read_to_end(const Fd& fd);

}  // namespace quarn::platform
