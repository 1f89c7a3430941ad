// /proc files of real processes, running, ended and unreaped, reaped, and reaped while
// a read of theirs was under way.
#include "quarn/testing/process_files.hpp"

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/platform/process.hpp"

namespace quarn::test {
namespace {

platform::Child start(std::vector<std::string> command) {
  platform::Command c{.program = command.front(), .args = {command.begin() + 1, command.end()}};
  auto child = platform::spawn(c);
  if (!child) ADD_FAILURE() << child.error().message();
  return std::move(*child);
}

TEST(ProcessFiles, ARunningProcessIsReadAndAnEndedOneIsEndedUnreapedOrNot) {
  auto sleeper = start({"/bin/sleep", "600"});
  EXPECT_EQ(read_process_file(sleeper.pid(), "comm"), "sleep\n");
  EXPECT_FALSE(process_ended(sleeper.pid()));

  auto quick = start({"/bin/true"});
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(quick.pid()), &info, WEXITED | WNOWAIT), 0);
  // Ended, not yet reaped: its files still read.
  EXPECT_EQ(read_process_file(quick.pid(), "comm"), "true\n");
  EXPECT_TRUE(process_ended(quick.pid()));
  const int pid = quick.pid();
  ASSERT_TRUE(quick.wait());
  EXPECT_EQ(read_process_file(pid, "comm"), std::nullopt);
  EXPECT_TRUE(process_ended(pid));
}

TEST(ProcessFiles, AProcessReapedDuringTheReadHasEnded) {
  // Each file opened while its process runs and read once it is gone, as when the
  // process ends between the open and the read.
  for (const char* name : {"stat", "status", "comm"}) {
    SCOPED_TRACE(name);
    auto sleeper = start({"/bin/sleep", "600"});
    const int pid = sleeper.pid();
    const std::string file = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    sleeper.kill();
    EXPECT_EQ(read_proc_file("/proc/self/fd/" + std::to_string(fd)), std::nullopt);
    EXPECT_TRUE(process_ended(pid));
    ::close(fd);
  }
}

}  // namespace
}  // namespace quarn::test
