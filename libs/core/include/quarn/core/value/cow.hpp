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

}  // namespace detail

template <class T>
class CowVec {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  CowVec() = default;
  CowVec(std::vector<T> items) : data_(std::make_shared<std::vector<T>>(std::move(items))) {}
  CowVec(std::initializer_list<T> items) : CowVec(std::vector<T>(items)) {}

  const std::vector<T>& get() const noexcept { return data_ ? *data_ : none(); }
  // The list for writing; cloned first when another copy still shares it.
  std::vector<T>& mut() {
    owner_.check_writer();
    if (!data_) {
      data_ = std::make_shared<std::vector<T>>();
    } else if (data_.use_count() > 1) {
      data_ = std::make_shared<std::vector<T>>(std::as_const(*data_));
    }
    return *data_;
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
  // Never written through unless `mut()` has just made it this copy's alone.
  std::shared_ptr<std::vector<T>> data_;
  [[no_unique_address]] detail::CowOwner owner_;
};

}  // namespace quarn::core
