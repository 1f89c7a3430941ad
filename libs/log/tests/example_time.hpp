#pragma once
// The instant the log tests stamp their records with, and whose text they expect.

#include <cstdint>

namespace quarn::log::testing {

// 2024-01-31T12:34:56.789Z
inline constexpr std::uint64_t kExampleMs = 1706704496789ull;

}  // namespace quarn::log::testing
