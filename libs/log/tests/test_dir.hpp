#pragma once
// A fresh folder per test, under $QUARN_TEST_TMP when set, removed afterwards.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quarn/testing/scratch_dir.hpp"

namespace quarn::log::testing {

using TestDir = quarn::test::ScratchDir;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void touch(const std::filesystem::path& path, const std::string& text = "x") {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace quarn::log::testing
