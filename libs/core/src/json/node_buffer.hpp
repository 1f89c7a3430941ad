#pragma once
// The buffers behind texts, arrays and objects of the value tree, and the stack on
// which the parser keeps the items of lists still open.
//
// Every buffer comes from malloc so that the parser can hand its stack to a long list
// with one shrinking realloc instead of a copy. A value and a member are nothing but
// their bytes (no pointer into themselves), so moving them by memcpy is a move.

#include <cstdlib>
#include <cstring>
#include <new>

#include "quarn/core/json/value.hpp"

namespace quarn::core::json::detail {

inline void* allocate_bytes(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

inline void* resize_bytes(void* p, std::size_t n) {
  void* q = std::realloc(p, n == 0 ? 1 : n);
  if (q == nullptr) throw std::bad_alloc();
  return q;
}

struct NodeAccess {
  template <typename T>
  static void free_list(T* items, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) items[i].~T();
    std::free(items);
  }

  template <typename T>
  static T* copy_list(const T* items, std::size_t n) {
    if (n == 0) return nullptr;
    T* out = static_cast<T*>(allocate_bytes(n * sizeof(T)));
    std::size_t made = 0;
    try {
      for (; made < n; ++made) new (out + made) T(items[made]);
    } catch (...) {
      free_list(out, made);
      throw;
    }
    return out;
  }

  template <typename T>
  static T* move_list(T* items, std::size_t n) {
    if (n == 0) return nullptr;
    T* out = static_cast<T*>(allocate_bytes(n * sizeof(T)));
    for (std::size_t i = 0; i < n; ++i) new (out + i) T(std::move(items[i]));
    return out;
  }

  // The value takes over `items` (from allocate_bytes, or null when n is 0).
  static Value adopt_array(Value* items, std::size_t n) noexcept { return adopt(items, n, Value::kArrayTag); }
  static Value adopt_object(Member* members, std::size_t n) noexcept { return adopt(members, n, Value::kObjectTag); }

 private:
  static Value adopt(void* items, std::size_t n, unsigned char tag) noexcept {
    Value v;
    v.bytes_.set_pointer(items);
    v.bytes_.set_size(n);
    v.bytes_.set_tag(tag);
    return v;
  }
};

// The items of every list being read, innermost last. A closing list takes its
// items off the top into a buffer of exactly their number.
template <typename T>
class NodeStack {
 public:
  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
  ~NodeStack() { NodeAccess::free_list(items_, size_); }

  std::size_t size() const noexcept { return size_; }
  T* at(std::size_t i) noexcept { return items_ + i; }

  void push(T&& item) {
    if (size_ == capacity_) grow();
    new (items_ + size_) T(std::move(item));
    ++size_;
  }

  // Drops the items from `base` on (a list given up on a fault).
  void drop_from(std::size_t base) noexcept {
    for (std::size_t i = base; i < size_; ++i) items_[i].~T();
    size_ = base;
  }

  // The items from `base` on, moved into a buffer of their own.
  T* take_from(std::size_t base) {
    const std::size_t n = size_ - base;
    if (n == 0) return nullptr;
    if (base == 0 && n >= kStealFrom) {
      // A long outermost list takes the stack itself: copying it would double the
      // peak for a text that is mostly one long list.
      T* items = static_cast<T*>(resize_bytes(items_, n * sizeof(T)));
      items_ = nullptr;
      size_ = capacity_ = 0;
      return items;
    }
    T* out = static_cast<T*>(allocate_bytes(n * sizeof(T)));
    std::memcpy(static_cast<void*>(out), static_cast<const void*>(items_ + base), n * sizeof(T));
    size_ = base;
    return out;
  }

 private:
  static constexpr std::size_t kStealFrom = 4096;

  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    items_ = static_cast<T*>(resize_bytes(static_cast<void*>(items_), capacity * sizeof(T)));
    capacity_ = capacity;
  }

  T* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace quarn::core::json::detail
