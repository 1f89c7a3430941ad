// The crash hook. Three ways a thread can die end here: an exception caught by the
// catch-all of a thread started through `spawn`, std::terminate (an exception that
// escaped main or a foreign thread, or a direct call), and a fatal signal. The first
// two run in ordinary context and use the logger as usual; the signal handler runs
// on an alternate stack and keeps to async-signal-safe work: buffers made here or at
// start-up, write(2), no allocation, no blocking lock.
#include "quarn/log/crash.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <backtrace.h>
#include <fmt/core.h>

#include "crash_hook.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/platform/thread_name.hpp"
#include "report_json.hpp"
#include "stack.hpp"

namespace quarn::log {
namespace {

constexpr std::string_view kPanicTarget = "quarn::panic";
// The handler keeps several page-sized buffers on its stack, and libbacktrace needs room.
const std::size_t kAltStackSize = 256 * 1024 + static_cast<std::size_t>(SIGSTKSZ);
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct HookState {
  LogConfig config;
  std::string reports_dir;
  std::string home;  // empty when absent or not UTF-8
  std::terminate_handler previous_terminate = nullptr;
  struct sigaction previous[32] = {};
};

HookState* g_hook = nullptr;  // set once, never freed
std::atomic<bool> g_installed{false};

// One crash report at a time; a second crashing thread waits its turn.
std::atomic_flag g_crash_lock = ATOMIC_FLAG_INIT;
constinit thread_local bool t_in_crash = false;
// The full name the thread was started with; the kernel keeps only 15 bytes of it.
constinit thread_local char t_thread_name[64] = {};

struct CrashLock {
  CrashLock() noexcept {
    while (g_crash_lock.test_and_set(std::memory_order_acquire)) {
      timespec ts{0, 1'000'000};
      nanosleep(&ts, nullptr);
    }
  }
  ~CrashLock() { g_crash_lock.clear(std::memory_order_release); }
};

// Big enough for a deep stack with long template names; static so that the signal
// handler needs none of its (alternate, small) stack for it.
char g_trace_buffer[256 * 1024];

std::size_t thread_name(char* out, std::size_t size) noexcept {
  const char* name = t_thread_name;
  std::size_t n = std::strlen(name);
  if (n == 0 && platform::is_main_thread()) {
    name = "main";
    n = 4;
  } else if (n == 0) {
    char buf[17];
    n = platform::current_thread_name(buf, sizeof buf);
    if (n == 0) {
      name = "unnamed";
      n = 7;
    } else {
      std::memcpy(out, buf, n < size ? n : size - 1);
      n = n < size ? n : size - 1;
      out[n] = '\0';
      return n;
    }
  }
  if (n >= size) n = size - 1;
  std::memcpy(out, name, n);
  out[n] = '\0';
  return n;
}

void write_all(int fd, std::string_view s) noexcept {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// ---- ordinary context -------------------------------------------------------------

std::string exception_message(const std::exception_ptr& error) {
  if (!error) return "std::terminate called without an active exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* text) {
    return text;
  } catch (const std::string& text) {
    return text;
  } catch (...) {
  }
  return "a panic payload of an unknown type";
}

// `announce`: say it on standard error afterwards, as an uncaught exception would have;
// std::terminate's own handler does that itself.
void report_in_context(const std::exception_ptr& error, bool announce) noexcept {
  // A fault while reporting must not wait for the lock this thread holds.
  const bool was_in_crash = t_in_crash;
  t_in_crash = true;
  struct Restore {
    bool value;
    ~Restore() { t_in_crash = value; }
  } restore{was_in_crash};
  try {
    char name[64];
    thread_name(name, sizeof name);
    std::string message = exception_message(error);

    // The stack at the throw when we have it; else the present one.
    detail::Frames frames;
    const detail::ThrowTrace& thrown = detail::this_thread_throw_trace();
    const void* object = error ? *reinterpret_cast<void* const*>(&error) : nullptr;
    if (object != nullptr && thrown.object == object && thrown.frames.count > 0) {
      frames = thrown.frames;
    } else {
      detail::capture_frames(frames, 0);
    }

    CrashLock lock;
    detail::RenderedStack stack{g_trace_buffer, sizeof g_trace_buffer};
    detail::render_frames(frames, stack, true);
    CrashLocation location{stack.file[0] != '\0' ? stack.file : "<unknown>", stack.line, 0};

    record(Level::error, kPanicTarget, "panic in thread '{}' at {}: {}", name, location.text(), message);
    flush_logging();
    const std::uint64_t at_ms = platform::unix_time_ms();
    const std::string_view trace(stack.text, stack.length);
    const CrashReport report = CrashReport::build(at_ms, name, message, location, trace, run_log_path(),
                                                  breadcrumbs(kRecentCapacity), g_hook->config);
    if (const auto path = report.write(g_hook->config.reports_dir)) {
      record(Level::error, kPanicTarget, "crash report written to {}", path->string());
      flush_logging();
    }
    if (announce) {
      write_all(STDERR_FILENO, fmt::format("thread '{}' panicked at {}: {}\n", name, location.text(), message));
    }
  } catch (...) {
    // Out of memory while reporting: nothing more can be done here.
  }
}

void on_terminate() {
  t_in_crash = true;  // the abort that follows must not write a second report
  if (g_hook != nullptr) report_in_context(std::current_exception(), false);
  if (g_hook != nullptr && g_hook->previous_terminate != nullptr) g_hook->previous_terminate();
  std::abort();
}

// ---- fatal signals ----------------------------------------------------------------

// A fixed-size text buffer for the handler.
struct Text {
  char data[4096];
  std::size_t len = 0;
  void put(std::string_view s) noexcept {
    const std::size_t n = s.size() < sizeof data - 1 - len ? s.size() : sizeof data - 1 - len;
    std::memcpy(data + len, s.data(), n);
    len += n;
    data[len] = '\0';
  }
  void put_u64(std::uint64_t v) noexcept {
    char buf[24];
    put(std::string_view(buf, detail::format_u64(v, buf)));
  }
  void put_hex(std::uintptr_t v) noexcept {
    static constexpr char kHex[] = "0123456789abcdef";
    char buf[16];
    int n = 0;
    do {
      buf[n++] = kHex[v & 15];
      v >>= 4;
    } while (v != 0);
    put("0x");
    while (n > 0) put(std::string_view(&buf[--n], 1));
  }
  [[nodiscard]] std::string_view view() const noexcept { return {data, len}; }
};

// Buffered writes straight into a file descriptor.
struct FdOut {
  int fd = -1;
  char buf[4096] = {};
  std::size_t n = 0;
  void put(std::string_view s) noexcept {
    while (!s.empty()) {
      if (n == sizeof buf) flush();
      const std::size_t k = s.size() < sizeof buf - n ? s.size() : sizeof buf - n;
      std::memcpy(buf + n, s.data(), k);
      n += k;
      s.remove_prefix(k);
    }
  }
  void flush() noexcept {
    write_all(fd, std::string_view(buf, n));
    n = 0;
  }
};

void signal_message(Text& t, int sig, const siginfo_t* info) noexcept {
  switch (sig) {
    case SIGSEGV: t.put("fatal signal SIGSEGV (invalid memory access) at address "); break;
    case SIGBUS: t.put("fatal signal SIGBUS (bus error) at address "); break;
    case SIGFPE: t.put("fatal signal SIGFPE (arithmetic error) at address "); break;
    case SIGILL: t.put("fatal signal SIGILL (illegal instruction) at address "); break;
    case SIGABRT: t.put("fatal signal SIGABRT (abort)"); return;
    default:
      t.put("fatal signal ");
      t.put_u64(static_cast<std::uint64_t>(sig));
      return;
  }
  t.put_hex(reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr));
}

// Writes one line to the run log (appending beside the writer) and to the echo.
// The writer flushes after a quarter second of quiet; waiting for that keeps the
// lines before the crash in the file and in order. Bounded, in case the writer is
// the thread that crashed.
void wait_for_writer(const Logger* logger) noexcept {
  for (int i = 0; logger != nullptr && i < 200 && logger->writer_has_buffered(); ++i) {
    timespec ts{0, 5'000'000};
    nanosleep(&ts, nullptr);
  }
}

void emit_line(const Logger* logger, std::string_view line) noexcept {
  if (logger == nullptr || !logger->enabled(Level::error, kPanicTarget)) return;
  const int fd = ::open(logger->run_log_path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    write_all(fd, line);
    ::close(fd);
  }
  if (logger->echo()) write_all(STDERR_FILENO, line);
}

void hand_over(int sig, siginfo_t* info, void* context) noexcept {
  const struct sigaction& prev = g_hook->previous[sig];
  if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, context);
    return;
  }
  if ((prev.sa_flags & SA_SIGINFO) == 0 && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  // The default action: returning re-runs a faulting instruction, raising covers the rest.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void report_signal(int sig, siginfo_t* info) noexcept {
  const Logger* logger = global_logger();
  wait_for_writer(logger);
  char name[64];
  const std::size_t name_len = thread_name(name, sizeof name);
  Text message;
  signal_message(message, sig, info);

  detail::Frames frames;
  detail::capture_frames(frames, 0);
  detail::RenderedStack stack{g_trace_buffer, sizeof g_trace_buffer};
  detail::render_frames(frames, stack, false);
  const std::string_view file = stack.file[0] != '\0' ? std::string_view(stack.file) : "<unknown>";

  Text where;
  where.put(file);
  where.put(":");
  where.put_u64(stack.line);
  where.put(":0");

  const std::uint64_t at_ms = platform::unix_time_ms();
  char stamp[kTimestampSize];
  const std::size_t stamp_len = format_timestamp(at_ms, stamp);

  Text panic;  // the message of the panic record
  panic.put("panic in thread '");
  panic.put(std::string_view(name, name_len));
  panic.put("' at ");
  panic.put(where.view());
  panic.put(": ");
  panic.put(message.view());
  Text line;
  line.put(std::string_view(stamp, stamp_len));
  line.put(" ERROR quarn::panic: ");
  line.put(panic.view());
  line.put("\n");
  emit_line(logger, line.view());

  char fingerprint[17];
  detail::fnv1a_hex(where.view(), fingerprint);
  char id[32];
  const std::size_t id_len = detail::format_report_id(at_ms, std::string_view(fingerprint, 16), id);

  const HookState& hook = *g_hook;
  if (!detail::make_directories(hook.reports_dir.c_str())) return;
  char path[4096];
  const int fd = detail::create_report_file(hook.reports_dir.c_str(), std::string_view(id, id_len), path, sizeof path);
  if (fd < 0) return;
  detail::ReportFields f;
  f.id = std::string_view(id, id_len);
  f.app_version = hook.config.app_version;
  f.profile = "release";
  f.os = "linux";
  f.arch = "x86_64";
  f.occurred_at = std::string_view(stamp, stamp_len);
  f.thread = std::string_view(name, name_len);
  f.message = message.view();
  f.file = file;
  f.line = stack.line;
  f.backtrace = std::string_view(stack.text, stack.length);
  f.fingerprint = std::string_view(fingerprint, 16);
  f.run_log = logger != nullptr ? std::string_view(logger->run_log_path().native()) : std::string_view();
  f.home = hook.home;
  const bool panic_logged = logger != nullptr && logger->enabled(Level::error, kPanicTarget);
  FdOut out;
  out.fd = fd;
  detail::emit_report(
      out, f,
      [&](auto&& emit) {
        if (logger != nullptr) {
          logger->try_visit_recent([&](const LogRecord& r) { emit(r.at_ms, r.level, r.target, r.message); });
        }
        if (panic_logged) emit(at_ms, Level::error, kPanicTarget, panic.view());
      },
      [&](auto&& emit) {
        for (const auto& [k, v] : hook.config.context) emit(k, v);
      });
  out.flush();
  ::close(fd);
  const char* base = std::strrchr(path, '/');
  detail::prune_reports(hook.reports_dir.c_str(), kMaxCrashReports, base != nullptr ? base + 1 : path);

  Text done;
  done.put(std::string_view(stamp, stamp_len));
  done.put(" ERROR quarn::panic: crash report written to ");
  done.put(path);
  done.put("\n");
  emit_line(logger, done.view());
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (!t_in_crash) {
    t_in_crash = true;
    CrashLock lock;
    report_signal(sig, info);
  }
  hand_over(sig, info, context);
  errno = saved_errno;
}

}  // namespace

void detail::note_thread_name(std::string_view name) noexcept {
  std::size_t n = name.size() < 63 ? name.size() : 63;
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xc0) == 0x80) --n;
  std::memcpy(t_thread_name, name.data(), n);
  t_thread_name[n] = '\0';
}

void* detail::install_alternate_stack() noexcept {
  const std::size_t size = kAltStackSize;
  void* mem = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return nullptr;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = size;
  if (::sigaltstack(&ss, nullptr) != 0) {
    ::munmap(mem, size);
    return nullptr;
  }
  return mem;
}

void detail::remove_alternate_stack(void* stack) noexcept {
  if (stack == nullptr) return;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  ::sigaltstack(&ss, nullptr);
  ::munmap(stack, kAltStackSize);
}

// The debug information is read on a worker rather than first inside a signal
// handler. A crash before it is read still gets its trace; the handler then reads it
// itself.
void warm_stack_information() {
  static std::atomic<bool> started{false};
  if (g_hook == nullptr || started.exchange(true)) return;
  auto warm = spawn("quarn-stackinfo", [] {
    detail::Frames frames;
    detail::capture_frames(frames, 0);
    std::vector<char> text(sizeof g_trace_buffer);
    detail::RenderedStack scratch{text.data(), text.size()};
    detail::render_frames(frames, scratch, false);
  });
  if (warm) warm->detach();
}

void detail::install_panic_hook(LogConfig config, std::filesystem::path reports_dir) {
  if (g_installed.exchange(true)) return;
  auto* hook = new HookState{std::move(config), reports_dir.string(), {}, nullptr, {}};
  if (hook->config.home && platform::is_valid_utf8(hook->config.home->native()))
    hook->home = hook->config.home->native();
  // Threaded state; libbacktrace allocates with mmap, so lookups work in a handler.
  backtrace_state* state = backtrace_create_state(
      nullptr, 1, [](void*, const char*, int) {}, nullptr);
  detail::set_stack_state(state);
  detail::note_program_text();
  g_hook = hook;

  hook->previous_terminate = std::set_terminate(on_terminate);
  install_alternate_stack();
  for (const int sig : kFatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, &hook->previous[sig]);
  }
}

void detail::report_escaped_exception(std::exception_ptr error) noexcept {
  if (g_hook == nullptr) {
    // Before start-up there is no report to write; still never end silently.
    char name[64];
    thread_name(name, sizeof name);
    write_all(STDERR_FILENO, fmt::format("thread '{}' panicked: {}\n", name, exception_message(error)));
    return;
  }
  report_in_context(error, true);
}

void report_exception_as_panic(std::exception_ptr error) noexcept { detail::report_escaped_exception(error); }

}  // namespace quarn::log
