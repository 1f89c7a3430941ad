#include "quarn/video/plane_pool.hpp"

#include <algorithm>
#include <utility>

namespace quarn::video {

namespace {

// Eight 1080p pictures (or about five at 4K): enough for a decoder's queue to turn
// over while playing, small beside the scrub-memory budget.
constexpr std::size_t kSharedBuffers = 24;
constexpr std::size_t kSharedBytes = std::size_t{64} << 20;

}  // namespace

PlanePool::PlanePool(std::size_t max_buffers, std::size_t max_bytes) noexcept
    : max_buffers_(std::min(max_buffers, kSlots)), max_bytes_(max_bytes) {}

PlanePool& PlanePool::shared() noexcept {
  static PlanePool* const pool = new PlanePool(kSharedBuffers, kSharedBytes);
  return *pool;
}

std::optional<std::vector<std::uint8_t>> PlanePool::reuse(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // Newest first: the buffer most likely still in the caches.
  for (std::size_t k = count_; k-- > 0;) {
    const std::size_t slot = (first_ + k) % kSlots;
    if (slots_[slot].size() != bytes) continue;
    std::vector<std::uint8_t> found = std::move(slots_[slot]);
    // Close the gap so that the ring stays contiguous.
    for (std::size_t j = k; j + 1 < count_; ++j)
      slots_[(first_ + j) % kSlots] = std::move(slots_[(first_ + j + 1) % kSlots]);
    slots_[(first_ + count_ - 1) % kSlots] = {};
    count_ -= 1;
    bytes_ -= bytes;
    return found;
  }
  return std::nullopt;
}

void PlanePool::recycle(std::vector<std::uint8_t>&& buffer) {
  const std::size_t size = buffer.size();
  if (size == 0 || size > max_bytes_ || max_buffers_ == 0) return;
  // Buffers pushed out are freed after the lock is released.
  std::array<std::vector<std::uint8_t>, kSlots> evicted;
  std::size_t n_evicted = 0;
  {
    std::lock_guard lock(mutex_);
    while (count_ > 0 && (count_ >= max_buffers_ || bytes_ + size > max_bytes_)) {
      bytes_ -= slots_[first_].size();
      evicted[n_evicted++] = std::move(slots_[first_]);
      slots_[first_] = {};
      first_ = (first_ + 1) % kSlots;
      count_ -= 1;
    }
    slots_[(first_ + count_) % kSlots] = std::move(buffer);
    count_ += 1;
    bytes_ += size;
  }
}

std::size_t PlanePool::kept_buffers() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::size_t PlanePool::kept_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

SharedFrame share_pooled(DecodedFrame&& frame) {
  return SharedFrame(new DecodedFrame(std::move(frame)), [](DecodedFrame* f) {
    PlanePool& pool = PlanePool::shared();
    // Borrowed planes give nothing back: their buffers return to the decoder.
    for (Plane* p : {&f->y, &f->u, &f->v})
      if (auto bytes = p->release(); !bytes.empty()) pool.recycle(std::move(bytes));
    delete f;
  });
}

}  // namespace quarn::video
