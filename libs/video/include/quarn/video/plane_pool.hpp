#pragma once

// Plane buffers handed back by pictures nobody holds any more, kept for the next
// pictures of the same size: a playing source then copies into memory that is
// already mapped instead of faulting in (and later unmapping) megabytes per frame.
// Pictures are released on any thread, so the pool is shared behind a lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "quarn/video/frame.hpp"

namespace quarn::video {

class PlanePool {
 public:
  // A pool that keeps at most `max_buffers` buffers and `max_bytes` bytes.
  PlanePool(std::size_t max_buffers, std::size_t max_bytes) noexcept;
  PlanePool(const PlanePool&) = delete;
  PlanePool& operator=(const PlanePool&) = delete;

  // The one pool behind every decoded picture of the process; never destroyed, so
  // pictures released during exit still find it.
  static PlanePool& shared() noexcept;

  // A kept buffer of exactly `bytes` bytes (its contents are stale), or none.
  std::optional<std::vector<std::uint8_t>> reuse(std::size_t bytes);
  // Keeps `buffer` for reuse; when the pool is full the oldest kept buffers go.
  void recycle(std::vector<std::uint8_t>&& buffer);

  std::size_t kept_buffers() const;
  std::size_t kept_bytes() const;

 private:
  static constexpr std::size_t kSlots = 24;

  mutable std::mutex mutex_;
  // A ring, oldest first from `first_`, so that sizes nobody asks for any more age out.
  std::array<std::vector<std::uint8_t>, kSlots> slots_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  std::size_t max_buffers_;
  std::size_t max_bytes_;
};

// Shares `frame`; when its last reference goes, its planes return to the shared pool.
SharedFrame share_pooled(DecodedFrame&& frame);

}  // namespace quarn::video
