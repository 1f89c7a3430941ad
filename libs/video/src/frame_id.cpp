/*
 * Numbers pictures from 1 up; relaxed atomic increments still give concurrent callers distinct
 * ids.
 */
#include <atomic>

#include "quarn/video/frame.hpp"

namespace quarn::video {

namespace {
std::atomic<std::uint64_t> frame_id_counter{1};
}

std::uint64_t next_frame_id() noexcept { return frame_id_counter.fetch_add(1, std::memory_order_relaxed); }

}  // namespace quarn::video
