#pragma once
// A list shared between copies until one of them is written. Undo snapshots copy
// whole documents; with the clips of each track behind one of these, a snapshot
// costs a pointer per track and only an edited track's clips are ever cloned.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace quarn::core {

template <class T>
class CowVec {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;

  CowVec() = default;
  CowVec(std::vector<T> items) : data_(std::make_shared<const std::vector<T>>(std::move(items))) {}
  CowVec(std::initializer_list<T> items) : CowVec(std::vector<T>(items)) {}

  const std::vector<T>& get() const noexcept { return data_ ? *data_ : none(); }
  // The list for writing; cloned first when another copy still shares it.
  std::vector<T>& mut() {
    if (!data_) {
      data_ = std::make_shared<const std::vector<T>>();
    } else if (data_.use_count() > 1) {
      data_ = std::make_shared<const std::vector<T>>(*data_);
    }
    return const_cast<std::vector<T>&>(*data_);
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
  std::shared_ptr<const std::vector<T>> data_;
};

}  // namespace quarn::core
