#pragma once
// The pretty-JSON record writer on the platform layer's atomic writer, and the
// file-age tests of the start-up sweeps.

#include <chrono>
#include <filesystem>
#include <string_view>

#include <time.h>

#include "quarn/platform/atomic_file.hpp"

namespace quarn::core::settings {

// True when the file (links followed) was last modified more than `age` ago; false
// when it cannot be examined, when the age is exactly `age`, or the time lies in
// the future.
bool file_older_than(const std::filesystem::path& path, std::chrono::nanoseconds age);

// The same test on a modification time already read.
bool modified_longer_ago_than(const struct timespec& mtime, std::chrono::nanoseconds age);

// Serialises `record` with its `to_json` (pretty JSON) and writes it with
// `write_file_atomically`. True when the file was written; the error itself is
// dropped, the caller decides what to report.
template <typename Record>
requires requires(const Record& r) { r.to_json(); }
bool save_json_pretty(const std::filesystem::path& target, const Record& record) {
  auto text = record.to_json();
  if (!text) return false;
  return platform::write_file_atomically(target, std::string_view(*text)).has_value();
}

}  // namespace quarn::core::settings
