#pragma once
// Removing a part file or a cache file whose absence is all that matters: a failure
// leaves a leftover for the reaper, never an error for the caller.

#include <filesystem>
#include <system_error>

namespace quarn::ingest {

inline void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

}  // namespace quarn::ingest
