#pragma once
// The pretty-JSON record writer on the platform layer's atomic writer, the file-age
// tests of the start-up sweeps and their sweep of the configuration folders.

#include <chrono>
#include <cstddef>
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

// Removes the atomic writer's temporary files that processes no longer running left
// in every configuration folder the program writes into: `config` itself, its
// "state", "state/recovery", "state/sessions" and each project's folder under
// "state/backups". Files of running processes stay. Returns how many went.
std::size_t remove_dead_config_temp_files(const std::filesystem::path& config);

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
