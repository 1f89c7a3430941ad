#pragma once
// Small helpers several platform tests share.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "quarn/platform/process.hpp"

namespace quarn::platform {

// The whole file as bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `script` run by /bin/sh. The shell is the child under test, not a way of building
// its command line.
inline Command sh(std::string script) {
  Command c{.program = "/bin/sh", .args = {"-c", std::move(script)}};
  return c;
}

}  // namespace quarn::platform
