#pragma once
// A fresh folder per test, under $QUARN_TEST_TMP when set, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quarn::log::testing {

class TestDir {
 public:
  TestDir() {
    const char* base = std::getenv("QUARN_TEST_TMP");
    std::string tmpl = (base != nullptr && base[0] != '\0' ? std::string(base)
                                                          : std::filesystem::temp_directory_path().string()) +
                       "/quarn-log-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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
