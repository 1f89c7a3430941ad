#include "writer.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include "quarn/log/thread.hpp"

namespace quarn::log {

bool WriterChannel::try_send(WriterMessage message) {
  {
    std::lock_guard lock(mutex);
    if (receiver_gone || queue.size() >= kChannelCapacity) return false;
    queue.push_back(std::move(message));
    in_flight.fetch_add(1, std::memory_order_relaxed);
  }
  ready.notify_one();
  return true;
}

std::optional<WriterMessage> WriterChannel::receive(std::optional<std::chrono::milliseconds> timeout, bool& closed) {
  std::unique_lock lock(mutex);
  const auto has_work = [&] { return !queue.empty() || senders_gone; };
  if (timeout) {
    if (!ready.wait_for(lock, *timeout, has_work)) {
      closed = false;
      return std::nullopt;
    }
  } else {
    ready.wait(lock, has_work);
  }
  if (queue.empty()) {
    closed = true;
    return std::nullopt;
  }
  closed = false;
  WriterMessage m = std::move(queue.front());
  queue.pop_front();
  return m;
}

void WriterChannel::wait_writer_done() {
  std::unique_lock lock(mutex);
  ready.wait(lock, [&] { return writer_done; });
}

void WriterChannel::close_senders() {
  {
    std::lock_guard lock(mutex);
    senders_gone = true;
  }
  ready.notify_all();
}

namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr auto kIdleFlush = std::chrono::milliseconds(250);

bool write_fd(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// An 8 KiB buffer in front of the run log. The file is opened for appending, so
// that the fatal-signal handler may add its line with a plain write of its own.
class BufferedFile {
 public:
  BufferedFile(int fd, std::atomic<bool>& buffered) : fd_(fd), buffered_(buffered) { buffer_.reserve(kBufferSize); }
  ~BufferedFile() {
    flush();
    ::close(fd_);
  }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  bool write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kBufferSize && !flush()) return false;
    if (bytes.size() >= kBufferSize) return write_fd(fd_, bytes.data(), bytes.size());
    buffer_.append(bytes);
    buffered_.store(true, std::memory_order_release);
    return true;
  }
  bool flush() {
    const bool ok = write_fd(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();  // a failed write loses the lines rather than retrying forever
    buffered_.store(false, std::memory_order_release);
    return ok;
  }

 private:
  int fd_;
  std::atomic<bool>& buffered_;
  std::string buffer_;
};

void acknowledge(FlushRequest& request) {
  try {
    request.reply.set_value();
  } catch (const std::future_error&) {
  }
}

void drain(WriterChannel& channel) {
  bool closed = false;
  while (true) {
    auto m = channel.receive(std::nullopt, closed);
    if (!m) return;
    if (auto* flush = std::get_if<std::shared_ptr<FlushRequest>>(&*m)) acknowledge(**flush);
    channel.in_flight.fetch_sub(1, std::memory_order_release);
  }
}

}  // namespace

void log_writer_loop(const std::filesystem::path& path, WriterChannel& channel) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return drain(channel);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return drain(channel);
  BufferedFile file(fd, channel.buffered);
  // The new log is among those listed, so five remain including it, whatever the
  // clock said when the older ones were named.
  if (path.has_parent_path()) {
    auto logs = list_run_logs(path.parent_path());
    if (logs.size() > 5) {
      std::sort(logs.begin(), logs.end());
      std::erase(logs, path);
      std::error_code rm;
      for (std::size_t i = 0; i + 4 < logs.size(); ++i) std::filesystem::remove(logs[i], rm);
    }
  }

  std::uint64_t bytes = 0;
  bool truncated = false;
  bool pending = false;
  bool closed = false;
  while (true) {
    auto m = channel.receive(pending ? std::optional(kIdleFlush) : std::nullopt, closed);
    if (!m) {
      if (closed) break;
      file.flush();
      pending = false;
      continue;
    }
    // Counted as handled once this iteration is over.
    struct Handled {
      std::atomic<std::size_t>& n;
      ~Handled() { n.fetch_sub(1, std::memory_order_release); }
    } handled{channel.in_flight};
    if (auto* flush = std::get_if<std::shared_ptr<FlushRequest>>(&*m)) {
      file.flush();
      acknowledge(**flush);
      pending = false;
      continue;
    }
    if (truncated) continue;
    const LogRecord& record = *std::get<std::shared_ptr<const LogRecord>>(*m);
    std::string line = format_log_line(record);
    line.push_back('\n');
    if (file.write(line)) {
      bytes += line.size();
      pending = true;
    }
    if (bytes >= kRunLogLimitBytes) {
      truncated = true;
      file.write(fmt::format("[log truncated at {} bytes; this run is no longer being recorded]\n", kRunLogLimitBytes));
      pending = true;
    } else if (record.level == Level::error || record.level == Level::warn) {
      file.flush();
      pending = false;
    }
  }
}

std::shared_ptr<WriterChannel> start_log_writer(const std::filesystem::path& path) {
  auto channel = std::make_shared<WriterChannel>();
  auto started = spawn("quarn-log", [path, channel] {
    // However the loop ends, later offers must fail at once and a waiting owner wake.
    struct Done {
      WriterChannel& c;
      ~Done() {
        {
          std::lock_guard lock(c.mutex);
          c.receiver_gone = true;
          c.writer_done = true;
        }
        c.ready.notify_all();
      }
    } done{*channel};
    log_writer_loop(path, *channel);
  });
  if (!started) {
    std::lock_guard lock(channel->mutex);
    channel->receiver_gone = true;
    channel->writer_done = true;
  } else {
    started->detach();
  }
  return channel;
}

}  // namespace quarn::log
