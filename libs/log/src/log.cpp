/*
 * Keeps the process-wide logger and routes records to it. Until start-up has published a logger,
 * records go straight to stderr, and only if the environment asks for echo. The global maximum
 * level starts as an unset marker and is filled in by the early filter or by start-up. Start-up
 * sets the run log path before it stores the logger pointer with release order, so a reader that
 * loads the pointer with acquire also sees the path.
 */
#include "quarn/log/log.hpp"

#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "crash_hook.hpp"
#include "quarn/log/filter.hpp"
#include "quarn/log/logger.hpp"
#include "quarn/platform/thread_name.hpp"

namespace quarn::log {

namespace detail {
// Constant initialisation puts the marker in place before any static constructor runs, so logging
// from one already works.
constinit std::atomic<unsigned> g_max_level{kMaxLevelUnset};
}  // namespace detail

namespace {

// Null until start-up. The logger is not freed afterwards, so readers may use the pointer without
// a lock.
std::atomic<Logger*> g_logger{nullptr};
std::once_flag g_init_once;
std::filesystem::path g_run_log_path;  // written once inside g_init_once, before g_logger

// Before start-up: the echo alone, with the filter start-up would use.
struct EarlyEcho {
  LogFilter filter = LogFilter::from_env();
  bool echo = echo_from_env();
};

// The environment is read on first use, once even with concurrent callers; later changes to it are
// not seen here.
const EarlyEcho& early_echo() {
  static const EarlyEcho state;
  return state;
}

}  // namespace

unsigned detail::max_level_slow() noexcept {
  const EarlyEcho& early = early_echo();
  // Without echo there is no output before start-up, so the limit is 0 until init_logging
  // overwrites it.
  unsigned level = early.echo ? static_cast<unsigned>(early.filter.most_verbose()) : 0u;
  // The exchange replaces the unset marker alone; if it fails, it loads the current value into
  // expected.
  unsigned expected = kMaxLevelUnset;
  // Start-up may have set the real value meanwhile; that one wins.
  if (!g_max_level.compare_exchange_strong(expected, level)) level = expected;
  return level;
}

bool detail::target_enabled(Level level, std::string_view target) noexcept {
  if (const Logger* logger = g_logger.load(std::memory_order_acquire)) return logger->enabled(level, target);
  return early_echo().echo && early_echo().filter.admits(level, target);
}

// Both branches apply the filter again, so a caller that did not ask target_enabled first is still
// filtered.
void detail::submit(Level level, std::string_view target, std::string message) {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) {
    logger->log(level, target, std::move(message));
    return;
  }
  if (!early_echo().echo || !early_echo().filter.admits(level, target)) return;
  std::string line =
      format_log_line(LogRecord{level, std::string(target), std::move(message), platform::unix_time_ms()});
  line.push_back('\n');
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

LogConfig LogConfig::create(std::filesystem::path logs_dir, std::filesystem::path reports_dir,
                            std::string app_version) {
  LogConfig config;
  config.logs_dir = std::move(logs_dir);
  config.reports_dir = std::move(reports_dir);
  config.app_version = std::move(app_version);
  // USERPROFILE when set, else HOME (its Linux counterpart).
  const char* home = std::getenv("USERPROFILE");
  if (home == nullptr) home = std::getenv("HOME");
  // Without a home value, scrub_home_path returns its text unchanged.
  if (home != nullptr && home[0] != '\0') config.home = std::filesystem::path(home);
  return config;
}

// For chaining on a temporary: it returns a new object by move instead of a reference to one about
// to die. A repeated key takes the later value.
LogConfig LogConfig::with_context(std::string key, std::string value) && {
  context.insert_or_assign(std::move(key), std::move(value));
  return std::move(*this);
}

LogConfig& LogConfig::with_context(std::string key, std::string value) & {
  context.insert_or_assign(std::move(key), std::move(value));
  return *this;
}

// The first completed call decides the configuration; concurrent callers wait for it, and later
// configurations are ignored. If setup throws, the once flag stays open and another call may try
// again.
void init_logging(LogConfig config) {
  std::call_once(g_init_once, [&] {
    // Never destroyed: the writer thread and the crash hook use it until the end.
    Logger* logger = Logger::create(config.logs_dir).release();
    g_run_log_path = logger->run_log_path();
    g_logger.store(logger, std::memory_order_release);
    detail::g_max_level.store(static_cast<unsigned>(LogFilter::from_env().most_verbose()), std::memory_order_relaxed);
    // Copied beforehand, because the next call moves config and its arguments have no fixed
    // evaluation order.
    std::filesystem::path reports = config.reports_dir;
    detail::install_panic_hook(std::move(config), std::move(reports));
  });
}

void flush_logging() {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->flush_and_wait();
}

Logger* global_logger() noexcept { return g_logger.load(std::memory_order_acquire); }

const std::filesystem::path& run_log_path() noexcept {
  static const std::filesystem::path kNone;
  return g_logger.load(std::memory_order_acquire) != nullptr ? g_run_log_path : kNone;
}

std::vector<LogRecord> breadcrumbs(std::size_t count) {
  if (const Logger* logger = global_logger()) return logger->breadcrumbs(count);
  return {};
}

}  // namespace quarn::log
