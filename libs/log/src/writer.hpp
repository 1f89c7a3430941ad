#pragma once
// The record channel between the loggers' callers and the writer thread "quarn-log".
// Bounded, many producers, one consumer; offering never waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "quarn/log/logger.hpp"

namespace quarn::log {

struct FlushRequest {
  std::promise<void> reply;
};

using WriterMessage = std::variant<std::shared_ptr<const LogRecord>, std::shared_ptr<FlushRequest>>;

struct WriterChannel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<WriterMessage> queue;
  bool senders_gone = false;
  bool receiver_gone = false;
  bool writer_done = false;
  // Lines wait in the writer's buffer; read without the lock by the fatal-signal
  // handler, which waits for the idle flush before it appends its own line.
  std::atomic<bool> buffered{false};
  // Messages offered but not yet handled by the writer; read likewise.
  std::atomic<std::size_t> in_flight{0};

  // False when full or the writer has gone.
  bool try_send(WriterMessage message);
  // Waits for a message, at most `timeout` when given. Nothing on time-out or when
  // every sender is gone and the queue is empty (`closed` then tells which).
  std::optional<WriterMessage> receive(std::optional<std::chrono::milliseconds> timeout, bool& closed);
  void close_senders();
  void wait_writer_done();
};

// Creates the channel and starts "quarn-log" on it. When the thread cannot start,
// the channel is marked as having no receiver, so every offer fails at once.
std::shared_ptr<WriterChannel> start_log_writer(const std::filesystem::path& path);

// The writer thread's body; returns when every sender is gone.
void log_writer_loop(const std::filesystem::path& path, WriterChannel& channel);

}  // namespace quarn::log
