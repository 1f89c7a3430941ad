#pragma once
// Waiting in the tests for work another thread finishes.

#include <chrono>
#include <utility>

#include "quarn/testing/eventually.hpp"

namespace quarn::video::test {

// Polls every millisecond until `done` holds; false after 20 s.
template <typename F>
bool eventually(F&& done) {
  return quarn::test::eventually(std::forward<F>(done), std::chrono::seconds(20), std::chrono::milliseconds(1));
}

}  // namespace quarn::video::test
