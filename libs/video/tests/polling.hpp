#pragma once
// Waiting in the tests for work another thread finishes.

#include <chrono>
#include <thread>

namespace quarn::video::test {

// Polls until `done` holds; false after 20 s (a broken worker must fail, not hang).
template <typename F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quarn::video::test
