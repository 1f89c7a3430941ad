#pragma once
// A monotonic clock that moves only when the test says, for the transport and the
// frame loop's pacing.

#include <chrono>
#include <memory>

#include "quarn/ui/app/transport.hpp"

namespace quarn::ui::fixtures {

struct FakeClock {
  using Clock = std::chrono::steady_clock;
  // Copies of fn() share the time, so the test can move it after handing them out.
  std::shared_ptr<Clock::time_point> at =
      std::make_shared<Clock::time_point>(Clock::time_point{} + std::chrono::hours(1));
  MonotonicClock fn() const {
    return [at = at] { return *at; };
  }
  void advance(std::chrono::nanoseconds d) const { *at += d; }
};

}  // namespace quarn::ui::fixtures
