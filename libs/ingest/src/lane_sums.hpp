#pragma once
// The inner sums of the grouped resampler. Each lane of a group is one output frame
// whose coefficient row has been shifted to the group's first input frame, so a lane
// adds its products in tap order exactly as a one-frame loop does (the row's zeros add
// nothing, as a sum that starts at +0 never holds -0). Several groups and
// channels run side by side only so that their independent sums overlap in the CPU.

#include <cstddef>
#include <cstdint>

namespace quarn::ingest::detail {

struct LaneGroups {
  const float* const* inputs;  // one float list per channel
  std::size_t channels;
  const float* const* rows;  // per group: `span` rows of one coefficient per lane
  const std::size_t* at;     // per group: the index of its first input frame
  std::size_t groups;
  std::size_t span;
  std::int16_t* out;  // interleaved frames, every lane of every group
};

// Groups at most this many at a time.
inline constexpr std::size_t kMaxLaneGroups = 8;

// SSE2, part of every x86-64 CPU.
void lane_sums_4(const LaneGroups& job) noexcept;
// AVX2; only where avx2_available() says so.
void lane_sums_8(const LaneGroups& job) noexcept;
[[nodiscard]] bool avx2_available() noexcept;

}  // namespace quarn::ingest::detail
