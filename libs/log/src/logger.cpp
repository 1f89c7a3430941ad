/*
 * Filters records, optionally echoes them to stderr, remembers the latest ones and hands them to a
 * writer through a channel. The ring and the channel share one immutable record by pointer, so the
 * text is not copied for them. A mutex guards the ring, and destruction closes the sending side
 * before waiting for the writer.
 */
#include "quarn/log/logger.hpp"

#include <chrono>
#include <future>

#include <unistd.h>

#include "quarn/platform/thread_name.hpp"
#include "writer.hpp"

namespace quarn::log {

Logger::Logger(std::filesystem::path run_log_path, LogFilter filter, bool echo)
    : run_log_path_(std::move(run_log_path)), filter_(std::move(filter)), echo_(echo) {
  // All slots exist from the start but hold null; recent_count_ tells how many are filled.
  recent_.resize(kRecentCapacity);
  channel_ = start_log_writer(run_log_path_);
}

Logger::~Logger() {
  channel_->close_senders();
  channel_->wait_writer_done();
}

std::unique_ptr<Logger> Logger::create(const std::filesystem::path& logs_dir) {
  return std::make_unique<Logger>(logs_dir / run_log_file_name(utc_datetime_now()), LogFilter::from_env(),
                                  echo_from_env());
}

void Logger::log(Level level, std::string_view target, std::string message) {
  if (!enabled(level, target)) return;
  auto record = std::make_shared<const LogRecord>(
      LogRecord{level, std::string(target), std::move(message), platform::unix_time_ms()});
  if (echo_) {
    std::string line = format_log_line(*record);
    line.push_back('\n');
    // One write per line keeps lines of concurrent threads apart.
    const char* p = line.data();
    std::size_t left = line.size();
    // A short write continues with the remainder. An error ends the echo only; the record still
    // reaches the ring and the channel.
    while (left > 0) {
      const ssize_t n = ::write(STDERR_FILENO, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  {
    std::lock_guard lock(recent_mutex_);
    // recent_start_ marks the oldest record. In a full ring the new one replaces it and the start
    // moves on, wrapping to 0 after the last slot.
    if (recent_count_ == kRecentCapacity) {
      recent_[recent_start_] = record;
      recent_start_ = (recent_start_ + 1) % kRecentCapacity;
    } else {
      recent_[(recent_start_ + recent_count_) % kRecentCapacity] = record;
      ++recent_count_;
    }
  }
  channel_->try_send(std::move(record));
}

// Waits two seconds at most, so a stuck writer cannot hang the caller; returning is therefore no
// proof that everything was written.
void Logger::flush_and_wait() {
  auto request = std::make_shared<FlushRequest>();
  auto done = request->reply.get_future();
  if (!channel_->try_send(std::move(request))) return;
  done.wait_for(std::chrono::seconds(2));
}

bool Logger::writer_has_buffered() const noexcept {
  return channel_->in_flight.load(std::memory_order_acquire) > 0 || channel_->buffered.load(std::memory_order_acquire);
}

std::vector<LogRecord> Logger::breadcrumbs(std::size_t count) const {
  std::lock_guard lock(recent_mutex_);
  const std::size_t n = count < recent_count_ ? count : recent_count_;
  std::vector<LogRecord> out;
  out.reserve(n);
  // Newest n, oldest of them first: with 5 stored and count 2, i runs over 3 and 4.
  for (std::size_t i = recent_count_ - n; i < recent_count_; ++i) {
    out.push_back(*recent_[(recent_start_ + i) % kRecentCapacity]);
  }
  return out;
}

}  // namespace quarn::log
