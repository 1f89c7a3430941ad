#pragma once

// The bytes of one picture plane. A decoded picture whose rows already have no
// gaps keeps the decoder's own reference-counted buffer (no copy per frame); a
// converted or test-made picture owns a vector. Reading looks the same either
// way. Writing to a borrowed plane first takes a private copy, so the decoder's
// buffer, which other pictures may share, is never changed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarn::video {

class Plane {
 public:
  Plane() = default;
  Plane(std::vector<std::uint8_t> bytes) noexcept : owned_(std::move(bytes)) {}  // NOLINT: a vector is a plane

  // `size` bytes at `data`, kept alive by `owner`.
  static Plane borrow(const std::uint8_t* data, std::size_t size, std::shared_ptr<const void> owner) noexcept {
    Plane p;
    p.borrowed_ = data;
    p.borrowed_size_ = size;
    p.owner_ = std::move(owner);
    return p;
  }

  bool borrowed() const noexcept { return owner_ != nullptr; }
  const std::uint8_t* data() const noexcept { return owner_ ? borrowed_ : owned_.data(); }
  std::size_t size() const noexcept { return owner_ ? borrowed_size_ : owned_.size(); }
  bool empty() const noexcept { return size() == 0; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data()[i]; }
  const std::uint8_t* begin() const noexcept { return data(); }
  const std::uint8_t* end() const noexcept { return data() + size(); }

  // Writable access; a borrowed plane becomes an owned copy first.
  std::uint8_t* data() { return own().data(); }
  std::uint8_t& operator[](std::size_t i) { return own()[i]; }
  std::uint8_t* begin() { return own().data(); }
  std::uint8_t* end() { return own().data() + owned_.size(); }
  void resize(std::size_t n) { own().resize(n); }
  void assign(std::size_t n, std::uint8_t value) { own().assign(n, value); }

  // The owned vector, for recycling; a borrowed plane gives an empty one and
  // lets go of its buffer.
  std::vector<std::uint8_t> release() noexcept {
    owner_.reset();
    borrowed_ = nullptr;
    borrowed_size_ = 0;
    return std::move(owned_);
  }

 private:
  std::vector<std::uint8_t>& own() {
    if (owner_) {
      owned_.assign(borrowed_, borrowed_ + borrowed_size_);
      owner_.reset();
      borrowed_ = nullptr;
      borrowed_size_ = 0;
    }
    return owned_;
  }

  std::vector<std::uint8_t> owned_;
  const std::uint8_t* borrowed_ = nullptr;
  std::size_t borrowed_size_ = 0;
  std::shared_ptr<const void> owner_;
};

}  // namespace quarn::video
