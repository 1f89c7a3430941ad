#pragma once
// Failure reporters: one line for the status bar, and the same failure as an error
// record under "quarn::failure". `log_failure` also walks the error's causes.
//
// An error is any value with a `message()` giving its text, as every library's
// error type has. When it also has `cause()` returning a pointer (or optional) to
// another such error, the chain is followed, at most eight causes deep. Plain text
// goes through `report_failure`.

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "quarn/log/log.hpp"

namespace quarn::log {

inline constexpr std::string_view kFailureTarget = "quarn::failure";
inline constexpr int kMaxCauses = 8;

template <typename E>
concept ErrorWithText = requires(const E& error) {
  { error.message() } -> std::convertible_to<std::string_view>;
};

template <ErrorWithText E>
std::string error_text(const E& error) {
  return std::string(std::string_view(error.message()));
}

namespace detail {

template <ErrorWithText E>
void append_causes(std::string& chain, const E& error, int added) {
  if constexpr (requires { error.cause(); }) {
    if (added >= kMaxCauses) return;
    const auto cause = error.cause();
    if (!cause) return;
    chain += "\n  caused by: ";
    chain += error_text(*cause);
    append_causes(chain, *cause, added + 1);
  }
}

}  // namespace detail

// "{context}: {error}" for the status bar; logs it followed by one
// "\n  caused by: {cause}" per nested cause.
template <ErrorWithText E>
std::string log_failure(std::string_view context, const E& error) {
  std::string first = fmt::format("{}: {}", context, error_text(error));
  if (enabled(Level::error, kFailureTarget)) {
    std::string chain;
    detail::append_causes(chain, error, 0);
    detail::submit(Level::error, kFailureTarget, first + chain);
  }
  return first;
}

// "{context}: {detail}", logged as it is; no causes are walked.
std::string report_failure(std::string_view context, std::string detail);
std::string report_failure_display(std::string_view context, std::string_view detail);
std::string report_failure_str(std::string_view context, const char* detail);

}  // namespace quarn::log
