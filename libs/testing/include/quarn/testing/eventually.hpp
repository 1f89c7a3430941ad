#pragma once
// Waiting in the tests for work that other threads finish.

#include <chrono>
#include <thread>

namespace quarn::test {

// Whether `done` holds within `within`, asked every `every`: a broken worker fails
// the test instead of hanging it.
template <typename Done>
bool eventually(Done&& done, std::chrono::milliseconds within = std::chrono::seconds(60),
                std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace quarn::test
