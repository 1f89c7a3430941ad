#pragma once
// Whether a window test can run here. scripts/gui-env.sh promises a display
// (QUARN_TEST_DISPLAY_PROMISED=1): a window test that then finds none has not run, and
// passing it as skipped would hide that, so it fails. Without the promise (a developer
// running a test binary by hand) it is skipped.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quarn::test {

// Why a window test cannot run here, none when it can.
inline std::optional<std::string> missing_display() {
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') return std::nullopt;
  return "no X display; scripts/gui-env.sh starts one";
}

inline bool display_promised() {
  const char* promised = std::getenv("QUARN_TEST_DISPLAY_PROMISED");
  return promised != nullptr && std::string_view(promised) == "1";
}

}  // namespace quarn::test

// The first line of every window test (or of its fixture's SetUp).
#define QUARN_NEEDS_DISPLAY()                                                                \
  do {                                                                                       \
    if (const auto quarn_missing_display = ::quarn::test::missing_display()) {               \
      if (::quarn::test::display_promised())                                                 \
        FAIL() << *quarn_missing_display << ", and QUARN_TEST_DISPLAY_PROMISED says it did"; \
      GTEST_SKIP() << *quarn_missing_display;                                                \
    }                                                                                        \
  } while (false)
