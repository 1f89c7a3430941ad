#pragma once
// The child processes of this test program, read from /proc: whether a test left one
// behind, and whether one is stopped.

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "quarn/testing/process_files.hpp"

namespace quarn::test {

struct ChildProcess {
  pid_t pid = 0;
  char state = '?';  // as /proc shows it: 'T' stopped, 'Z' ended and not yet reaped
};

// Every child of this process not yet reaped. Any other process may end while it is
// looked at; its files then read as ended.
inline std::vector<ChildProcess> child_processes() {
  std::vector<ChildProcess> out;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const auto line = read_process_file(std::stoi(name), "stat");
    if (!line) continue;
    // The command name in parentheses may hold spaces; the fields follow its last ')'.
    const auto close = line->rfind(')');
    if (close == std::string::npos || close + 2 > line->size()) continue;
    std::istringstream rest(line->substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) out.push_back({static_cast<pid_t>(std::stol(name)), state.empty() ? '?' : state[0]});
  }
  return out;
}

}  // namespace quarn::test
