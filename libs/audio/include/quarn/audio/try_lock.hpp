#pragma once
// A lock that is only ever tried. The audio thread and the UI thread share the
// filter state of a plan this way: whoever finds the lock busy skips its step for
// now instead of waiting. A holder that leaves by an exception poisons the lock,
// after which it stays unusable (a fresh plan brings fresh locks).

#include <atomic>
#include <exception>
#include <utility>

namespace quarn::audio {

template <class T>
class TryLock {
 public:
  class Guard {
   public:
    Guard() noexcept = default;
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!lock_) return;
      if (std::uncaught_exceptions() > exceptions_) lock_->poisoned_.store(true, std::memory_order_release);
      lock_->held_.store(false, std::memory_order_release);
    }

    explicit operator bool() const noexcept { return lock_ != nullptr; }
    T& operator*() const noexcept { return lock_->value_; }
    T* operator->() const noexcept { return &lock_->value_; }

   private:
    friend class TryLock;
    explicit Guard(const TryLock* lock) noexcept : lock_(lock), exceptions_(std::uncaught_exceptions()) {}
    const TryLock* lock_ = nullptr;
    int exceptions_ = 0;
  };

  TryLock() = default;
  explicit TryLock(T value) : value_(std::move(value)) {}
  // Moving is for building a plan, before any other thread can see it.
  TryLock(TryLock&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : value_(std::move(other.value_)), poisoned_(other.poisoned_.load(std::memory_order_relaxed)) {}
  TryLock& operator=(TryLock&&) = delete;

  // An empty guard when the lock is busy or poisoned. Never waits.
  [[nodiscard]] Guard try_lock() const noexcept {
    if (poisoned_.load(std::memory_order_acquire)) return {};
    if (held_.exchange(true, std::memory_order_acquire)) return {};
    if (poisoned_.load(std::memory_order_acquire)) {
      held_.store(false, std::memory_order_release);
      return {};
    }
    return Guard(this);
  }

  [[nodiscard]] bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

  // Direct access while the value is still private to its builder.
  T& unshared() noexcept { return value_; }
  const T& unshared() const noexcept { return value_; }

 private:
  mutable T value_{};
  mutable std::atomic<bool> held_{false};
  mutable std::atomic<bool> poisoned_{false};
};

}  // namespace quarn::audio
