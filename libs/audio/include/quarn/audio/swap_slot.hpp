#pragma once
// Hands a value (a mix plan, a buffer map) from the UI thread to the audio thread
// without either one waiting, and frees replaced values on the UI thread only.
//
// One reader: while it reads it announces the pointer it uses (a hazard pointer);
// the writer frees a retired value once the reader no longer announces it. The
// reader never allocates, frees or locks.

#include <atomic>
#include <memory>
#include <vector>

namespace quarn::audio {

template <class T>
class SwapSlot {
 public:
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept : slot_(other.slot_), value_(other.value_) { other.slot_ = nullptr; }
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard() {
      if (slot_) slot_->hazard_.store(nullptr, std::memory_order_seq_cst);
    }
    [[nodiscard]] T* get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    friend class SwapSlot;
    ReadGuard(const SwapSlot* slot, T* value) noexcept : slot_(slot), value_(value) {}
    const SwapSlot* slot_;
    T* value_;
  };

  SwapSlot() = default;
  SwapSlot(const SwapSlot&) = delete;
  SwapSlot& operator=(const SwapSlot&) = delete;
  ~SwapSlot() {
    delete current_.load();
    // No reader may be left at destruction, so every retired value can go.
  }

  // Reader thread. The value stays alive until the guard goes.
  [[nodiscard]] ReadGuard read() const noexcept {
    T* p = current_.load(std::memory_order_seq_cst);
    for (;;) {
      hazard_.store(p, std::memory_order_seq_cst);
      T* again = current_.load(std::memory_order_seq_cst);
      if (again == p) break;
      p = again;
    }
    return ReadGuard(this, p);
  }

  // Writer thread: installs the value and frees whatever replaced values the reader
  // has let go of.
  void publish(std::unique_ptr<T> value) {
    retired_.reserve(retired_.size() + 1);
    T* old = current_.exchange(value.release(), std::memory_order_seq_cst);
    if (old) retired_.emplace_back(old);
    collect();
  }

  // Writer thread, e.g. once per UI frame.
  void collect() {
    const T* in_use = hazard_.load(std::memory_order_seq_cst);
    std::erase_if(retired_, [in_use](const std::unique_ptr<T>& r) { return r.get() != in_use; });
  }

  // Writer thread: the installed value, to read from (filter state, positions).
  [[nodiscard]] T* current() const noexcept { return current_.load(std::memory_order_seq_cst); }
  [[nodiscard]] std::size_t retired_count() const noexcept { return retired_.size(); }

 private:
  std::atomic<T*> current_{nullptr};
  mutable std::atomic<T*> hazard_{nullptr};
  std::vector<std::unique_ptr<T>> retired_;
};

}  // namespace quarn::audio
