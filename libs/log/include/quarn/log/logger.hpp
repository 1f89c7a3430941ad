#pragma once
// The process's logger: the filter, the ring of the last 512 records kept for crash
// reports, the optional standard-error echo, and the hand-over of every record to
// the writer thread "quarn-log", which owns the run log.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/log/filter.hpp"
#include "quarn/log/log.hpp"

namespace quarn::log {

// Immutable once built; shared by the ring and the writer.
struct LogRecord {
  Level level = Level::info;
  std::string target;
  std::string message;
  std::uint64_t at_ms = 0;  // wall clock, milliseconds since 1970-01-01T00:00:00Z
  bool operator==(const LogRecord&) const = default;
};

struct UtcDateTime {
  std::int64_t year = 1970;
  std::uint32_t month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const UtcDateTime&) const = default;
};

UtcDateTime utc_datetime_from_ms(std::uint64_t at_ms) noexcept;
UtcDateTime utc_datetime_now() noexcept;

// "2024-01-31T12:34:56.789Z" into `out` (at least kTimestampSize bytes, NUL added);
// returns the length. Async-signal-safe.
inline constexpr std::size_t kTimestampSize = 32;
std::size_t format_timestamp(std::uint64_t at_ms, char* out) noexcept;

// "{time stamp} {level:<5} {target}: {message}", no line break.
std::string format_log_line(const LogRecord& record);

// "run-YYYYMMDD-HHMMSS-{pid}.log".
std::string run_log_file_name(const UtcDateTime& when);

// The entries of a folder whose names begin with "run-" and end with ".log".
std::vector<std::filesystem::path> list_run_logs(const std::filesystem::path& folder);

inline constexpr std::size_t kRecentCapacity = 512;
inline constexpr std::size_t kChannelCapacity = 4096;
inline constexpr std::uint64_t kRunLogLimitBytes = 16'777'216;

struct WriterChannel;

class Logger {
 public:
  // Starts the writer for `run_log_path` (its folder is created by the writer).
  Logger(std::filesystem::path run_log_path, LogFilter filter, bool echo);
  // Closes the channel and waits for the writer to finish the file. The process's own
  // logger is never destroyed; this is for loggers made in tests.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The run log named after now and the process id, filter and echo from the environment.
  static std::unique_ptr<Logger> create(const std::filesystem::path& logs_dir);

  [[nodiscard]] bool enabled(Level level, std::string_view target) const noexcept {
    return filter_.admits(level, target);
  }
  // Filters, stamps, echoes, keeps in the ring and queues without waiting.
  void log(Level level, std::string_view target, std::string message);
  // Returns once the writer has handed everything queued so far to the operating
  // system, after 2 s, or at once when the request cannot be queued.
  void flush_and_wait();
  // Copies of the newest `count` records, oldest first.
  [[nodiscard]] std::vector<LogRecord> breadcrumbs(std::size_t count) const;

  [[nodiscard]] const std::filesystem::path& run_log_path() const noexcept { return run_log_path_; }
  [[nodiscard]] const LogFilter& filter() const noexcept { return filter_; }
  [[nodiscard]] bool echo() const noexcept { return echo_; }
  // Whether records are queued or lines wait in the writer's buffer, not yet handed
  // to the operating system. Lock-free.
  [[nodiscard]] bool writer_has_buffered() const noexcept;

  // For the fatal-signal handler, which must not block: visits the ring only when its
  // lock is free. Returns false when it was not.
  template <typename Visit>
  bool try_visit_recent(Visit&& visit) const {
    std::unique_lock lock(recent_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    for (std::size_t i = 0; i < recent_count_; ++i) {
      visit(*recent_[(recent_start_ + i) % kRecentCapacity]);
    }
    return true;
  }

 private:
  std::filesystem::path run_log_path_;
  LogFilter filter_;
  bool echo_ = false;
  mutable std::mutex recent_mutex_;
  // A ring allocated once: recent_count_ records starting at recent_start_.
  std::vector<std::shared_ptr<const LogRecord>> recent_;
  std::size_t recent_start_ = 0;
  std::size_t recent_count_ = 0;
  std::shared_ptr<WriterChannel> channel_;
};

// The process's logger once `init_logging` ran, else null.
Logger* global_logger() noexcept;
// The full path of this run's log, set before the file exists; empty before start-up.
const std::filesystem::path& run_log_path() noexcept;
// `Logger::breadcrumbs` of the process's logger; empty before start-up.
std::vector<LogRecord> breadcrumbs(std::size_t count);

}  // namespace quarn::log
