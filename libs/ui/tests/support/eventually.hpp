#pragma once
// Waiting on work that other threads finish.

#include <chrono>
#include <functional>
#include <thread>

namespace quarn::ui::fixtures {

// Whether `done` holds within a minute, asked every 5 ms.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace quarn::ui::fixtures
