#pragma once
// Project text in the loader and writer tests: files read back whole, and what loading
// a text gives.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "quarn/core/document/project.hpp"
#include "quarn/core/document/project_load.hpp"

namespace quarn::core::fixtures {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "loaded", or the message the loader refuses `text` with.
inline std::string load_message(std::string_view text) {
  auto p = Project::from_json_str(text);
  return p ? std::string("loaded") : p.error().message();
}

}  // namespace quarn::core::fixtures
