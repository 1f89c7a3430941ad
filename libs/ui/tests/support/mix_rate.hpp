#pragma once
// The mixer's sample rate as a count, for the tests that make sound sample by sample.

#include <cstddef>

#include "quarn/core/value/time.hpp"

namespace quarn::ui::fixtures {

inline constexpr std::size_t kRate = core::kMixSampleRate;

}  // namespace quarn::ui::fixtures
