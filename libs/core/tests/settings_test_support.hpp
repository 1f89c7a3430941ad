#pragma once
// Shared pieces of the settings tests: the folder variables, file times, and running
// the settings helper program.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/platform/process.hpp"
#include "quarn/testing/scoped_env.hpp"
#include "quarn/testing/scratch_dir.hpp"

namespace quarn::core::settings::testing {

using quarn::test::ScopedEnv;

// Every variable the folder rules look at, unset.
inline void unset_root_variables(ScopedEnv& env) {
  for (const char* name : {"QUARN_CONFIG_DIR", "QUARN_CACHE_DIR", "APPDATA", "LOCALAPPDATA", "USERPROFILE",
                           "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME", "TMPDIR"}) {
    env.unset(name);
  }
}

using TempDir = quarn::test::ScratchDir;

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
inline std::map<std::string, std::string> run_for_lines(const std::string& program, std::vector<std::string> args) {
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
