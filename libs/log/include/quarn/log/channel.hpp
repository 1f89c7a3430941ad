#pragma once
// Channels between the UI thread and its jobs: many senders, one receiver, bounded
// (a sender waits while `capacity` values are queued) or unbounded. Either end can
// close the channel: a closed receiver makes every send fail at once and drops what
// was queued; closing every sender lets the receiver drain the queue and then see
// the end. Dropping an end closes it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarn::log {

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_closed = false;
};

}  // namespace detail

enum class TryRecv { Value, Empty, Disconnected };
enum class SendOutcome { Sent, Disconnected, GaveUp };

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { close(); }

  // False when the receiver is gone (the value is dropped). A bounded channel waits
  // for room first.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(lock, [&] {
      return state_->receiver_closed || state_->capacity == 0 || state_->queue.size() < state_->capacity;
    });
    if (state_->receiver_closed) return false;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  // A send that a job can abandon: `give_up` is asked before the value is queued and
  // every `poll` while the channel is full; once it holds the value is dropped, so a
  // value queued is never one the job had given up on.
  template <typename GiveUp>
  SendOutcome send_unless(T value, GiveUp&& give_up, std::chrono::milliseconds poll) {
    if (!state_) return SendOutcome::Disconnected;
    std::unique_lock lock(state_->mutex);
    for (;;) {
      if (state_->receiver_closed) return SendOutcome::Disconnected;
      if (give_up()) return SendOutcome::GaveUp;
      if (state_->capacity == 0 || state_->queue.size() < state_->capacity) break;
      state_->writable.wait_for(lock, poll);
    }
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return SendOutcome::Sent;
  }

  // This sender's end; the receiver sees the end once every sender closed.
  void close() noexcept {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->readable.notify_all();
    state_.reset();
  }

  [[nodiscard]] bool is_open() const noexcept { return state_ != nullptr; }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next value; none once every sender closed and the queue is empty.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // Never waits.
  TryRecv try_recv(std::optional<T>& out) {
    out.reset();
    if (!state_) return TryRecv::Disconnected;
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) return state_->senders == 0 ? TryRecv::Disconnected : TryRecv::Empty;
    out = take(lock);
    return TryRecv::Value;
  }

  // Refuses further sends and drops what is queued.
  void close() noexcept {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_closed = true;
      dropped.swap(state_->queue);
    }
    state_->writable.notify_all();
    state_.reset();
  }

  [[nodiscard]] bool is_open() const noexcept { return state_ != nullptr; }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    lock.unlock();
    state_->writable.notify_one();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;
};

// capacity 0: unbounded.
template <typename T>
Channel<T> make_channel(std::size_t capacity = 0) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity;
  state->senders = 1;
  return Channel<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quarn::log
