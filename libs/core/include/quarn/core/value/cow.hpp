#pragma once
// A list shared between copies until one of them is written. Undo snapshots copy
// whole documents; with the clips of each track behind one of these, a snapshot
// costs a pointer per track and only an edited track's clips are ever cloned.
//
// Threads: `use_count()` is only a reliable answer on the one thread that makes and
// drops every copy of a list. That is the document rule: only the UI thread touches
// the document, jobs get copies and never write them. A copy belongs to the thread
// that made it (or last assigned it); debug builds check in `mut()` that the writer
// is that thread.
//
// A list can also keep one value worked out from its items (a search index): made on
// first use, shared by every copy that shares the items, dropped when they are written.
// Any thread may make it; the first one made is the one every reader gets.

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "quarn/core/value/contract.hpp"

namespace quarn::core {

namespace detail {

// The thread that made or last assigned a list; copying never carries it along.
struct CowOwner {
#ifndef NDEBUG
  std::thread::id id = std::this_thread::get_id();
  CowOwner() = default;
  CowOwner(const CowOwner&) noexcept {}
  CowOwner& operator=(const CowOwner&) noexcept {
    id = std::this_thread::get_id();
    return *this;
  }
  void check_writer() const {
    if (id != std::this_thread::get_id())
      contract_violation("a shared list is written by a thread that does not own it");
  }
#else
  void check_writer() const noexcept {}
#endif
};

// The derived value's holder; `kind` tells the value types apart without RTTI.
struct CowMemo {
  const void* kind = nullptr;
  virtual ~CowMemo() = default;
};

template <class D>
struct CowMemoOf final : CowMemo {
  static constexpr char kind_tag = 0;
  D value;
  explicit CowMemoOf(D v) : value(std::move(v)) { kind = &kind_tag; }
};

template <class T>
struct CowBlock {
  std::vector<T> items;
  mutable std::atomic<CowMemo*> memo{nullptr};

  explicit CowBlock(std::vector<T> v) : items(std::move(v)) {}
  CowBlock(const CowBlock&) = delete;
  CowBlock& operator=(const CowBlock&) = delete;
  ~CowBlock() { delete memo.load(std::memory_order_acquire); }

  void forget_memo() noexcept { delete memo.exchange(nullptr, std::memory_order_acq_rel); }
};

}  // namespace detail

template <class T>
class CowVec {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  CowVec() = default;
  CowVec(std::vector<T> items) : data_(std::make_shared<Block>(std::move(items))) {}
  CowVec(std::initializer_list<T> items) : CowVec(std::vector<T>(items)) {}

  const std::vector<T>& get() const noexcept { return data_ ? data_->items : none(); }
  // The list for writing; cloned first when another copy still shares it. The derived
  // value goes with the old items, so ask for it again only after the writing is done.
  std::vector<T>& mut() {
    owner_.check_writer();
    if (!data_) {
      data_ = std::make_shared<Block>(std::vector<T>());
    } else if (data_.use_count() > 1) {
      data_ = std::make_shared<Block>(std::vector<T>(std::as_const(data_->items)));
    } else {
      data_->forget_memo();
    }
    return data_->items;
  }

  // The value `make(items)` gives, worked out once for these items. Each list type is
  // asked for one kind of derived value only; asking for another is a contract violation.
  template <class D, class Make>
  const D& derived(Make&& make) const {
    using Memo = detail::CowMemoOf<D>;
    if (!data_) {
      static const D of_empty = make(none());
      return of_empty;
    }
    detail::CowMemo* memo = data_->memo.load(std::memory_order_acquire);
    if (memo == nullptr) {
      auto* made = new Memo(make(std::as_const(data_->items)));
      detail::CowMemo* expected = nullptr;
      if (data_->memo.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        memo = made;
      } else {
        delete made;
        memo = expected;
      }
    }
    if (memo->kind != &Memo::kind_tag) contract_violation("a shared list keeps one kind of derived value");
    return static_cast<const Memo*>(memo)->value;
  }

  const_iterator begin() const noexcept { return get().begin(); }
  const_iterator end() const noexcept { return get().end(); }
  std::size_t size() const noexcept { return get().size(); }
  bool empty() const noexcept { return get().empty(); }
  const T& operator[](std::size_t i) const { return get()[i]; }
  const T& front() const { return get().front(); }
  const T& back() const { return get().back(); }

  // Whether two lists are one shared object (a cheap identity test for snapshots).
  bool shares_with(const CowVec& other) const noexcept { return data_ && data_ == other.data_; }

  friend bool operator==(const CowVec& a, const CowVec& b) { return a.data_ == b.data_ || a.get() == b.get(); }

 private:
  static const std::vector<T>& none() {
    static const std::vector<T> empty_list;
    return empty_list;
  }
  using Block = detail::CowBlock<T>;
  // Never written through unless `mut()` has just made it this copy's alone.
  std::shared_ptr<Block> data_;
  [[no_unique_address]] detail::CowOwner owner_;
};

}  // namespace quarn::core
