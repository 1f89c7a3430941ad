#pragma once
// Shared pieces of the settings tests: scoped environment variables, a fresh
// folder per test, and running the settings helper program.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "quarn/platform/process.hpp"

namespace quarn::core::settings::testing {

// Sets or unsets variables for one scope and puts the old values back afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  ScopedEnv& set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  ScopedEnv& unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
  }

 private:
  void remember(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Every variable the folder rules look at, unset.
inline void unset_root_variables(ScopedEnv& env) {
  for (const char* name : {"QUARN_CONFIG_DIR", "QUARN_CACHE_DIR", "APPDATA", "LOCALAPPDATA", "USERPROFILE",
                           "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME", "TMPDIR"}) {
    env.unset(name);
  }
}

// A fresh folder under $QUARN_TEST_TMP (else the system temporary folder), removed
// at the end of the test.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("QUARN_TEST_TMP");
    std::string templ = (std::filesystem::path(base && *base ? base : "/tmp") / "quarn-settings-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = templ;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets a file's modification time to `seconds_ago` before now (negative: the future).
inline void set_mtime_seconds_ago(const std::filesystem::path& path, long seconds_ago) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2] = {now, now};
  times[1].tv_sec -= seconds_ago;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The whole file as bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string helper_program() { return QUARN_SETTINGS_HELPER; }

// Runs a program to its end and returns its standard output as "name=value" lines.
inline std::map<std::string, std::string> run_for_lines(const std::string& program,
                                                        std::vector<std::string> args) {
  platform::Command command{.program = program, .args = std::move(args)};
  command.stdout_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(command);
  EXPECT_TRUE(child.has_value());
  if (!child) return {};
  auto out = platform::read_to_end(child->stdout_pipe());
  auto status = child->wait();
  EXPECT_TRUE(status && status->success());
  std::map<std::string, std::string> lines;
  if (!out) return lines;
  std::size_t pos = 0;
  while (pos < out->size()) {
    const auto end = out->find('\n', pos);
    const std::string line = out->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const auto eq = line.find('=');
    if (eq != std::string::npos) lines[line.substr(0, eq)] = line.substr(eq + 1);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

}  // namespace quarn::core::settings::testing
