#pragma once
// The configuration and cache folders of a benchmark that builds the editor in its
// own process, so that it neither reads nor writes the user's.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace quarn::bench {

// "{name}-{pid}" in the temp folder with config/ and cache/ made and named by the
// variables the editor reads them from; the folder itself.
inline std::filesystem::path use_scratch_roots(std::string_view name) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "cache");
  ::setenv("QUARN_CONFIG_DIR", (root / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (root / "cache").c_str(), 1);
  return root;
}

}  // namespace quarn::bench
