// Children end with the program: when it is killed outright, when they are reaped,
// and (for a dialog's helpers) whatever they started ends too.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform_test_support.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/process_files.hpp"

using namespace quarn::platform;
using namespace std::chrono_literals;

namespace {

// Polls every 5 ms. The process is checked before the clock, so one that has already ended gives
// true even with a zero limit, and false means it was still there at the last look.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!quarn::test::process_ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Reads up to 64 bytes at a time until a newline has come, so the result keeps the newline and
// whatever followed it in the same read. If the pipe ends or fails first, the part read so far is
// returned, which may be empty.
std::string first_line(Child& child) {
  std::string line;
  std::byte b[64];
  while (line.find('\n') == std::string::npos) {
    const auto n = read_some(child.stdout_pipe(), b);
    if (n <= 0) break;
    line.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
  }
  return line;
}

// Zero means that no id was read.
struct Pids {
  pid_t child = 0;
  pid_t grandchild = 0;
};

// Starts the helper parent in `mode` and reads the ids of its child and grandchild.
std::pair<Child, Pids> start_parent(const char* mode) {
  Command c{.program = QUARN_CHILD_HELPER, .args = {mode}};
  c.stdout_mode = Stdio::Pipe;
  auto parent = spawn(c);
  EXPECT_TRUE(parent);
  Pids pids;
  std::istringstream(first_line(*parent)) >> pids.child >> pids.grandchild;
  // The Child goes to the caller together with the ids, because dropping it here would kill the
  // helper before the test has looked at anything.
  return {std::move(*parent), pids};
}

}  // namespace

TEST(ChildLifetime, ChildOfAKilledParentEndsThoughItsSpawningThreadEndedLongBefore) {
  auto [parent, pids] = start_parent("with-parent");
  ASSERT_GT(pids.child, 0);
  // The thread that started it ended before the ids were printed; the child lives on.
  EXPECT_FALSE(quarn::test::process_ended(pids.child));
  ::kill(parent.pid(), SIGKILL);
  // The child waits on a sleep of 600 seconds, so an end within 30 can only come from its parent's
  // death.
  EXPECT_TRUE(ends_within(pids.child, 30s));
  ::kill(pids.grandchild, SIGKILL);  // only a watched child takes its descendants along
}

TEST(ChildLifetime, WatchedChildAndWhatItStartedEndWithAKilledParent) {
  auto [parent, pids] = start_parent("with-descendants");
  ASSERT_GT(pids.child, 0);
  // Both ids must be positive before they are used: kill() takes 0 as the caller's own process
  // group.
  ASSERT_GT(pids.grandchild, 0);
  EXPECT_FALSE(quarn::test::process_ended(pids.child));
  EXPECT_FALSE(quarn::test::process_ended(pids.grandchild));
  ::kill(parent.pid(), SIGKILL);
  EXPECT_TRUE(ends_within(pids.child, 30s));
  EXPECT_TRUE(ends_within(pids.grandchild, 30s));
  // Runs only when the check above has failed, so that a surviving sleep does not outlast the test
  // by minutes.
  if (!quarn::test::process_ended(pids.grandchild)) ::kill(pids.grandchild, SIGKILL);
}

TEST(ChildLifetime, ReapingAChildEndsWhatItLeftRunningUnlessDetached) {
  for (const Lifetime lifetime : {Lifetime::WithParent, Lifetime::WithDescendants, Lifetime::Detached}) {
    SCOPED_TRACE(static_cast<int>(lifetime));
    // The shell prints the id of its background sleep and exits at once, leaving the sleep behind.
    // The redirection keeps the sleep from holding the stdout pipe open.
    Command c = sh("sleep 600 >/dev/null & echo $!");
    c.stdout_mode = Stdio::Pipe;
    c.lifetime = lifetime;
    auto child = spawn(c);
    ASSERT_TRUE(child);
    const pid_t left = static_cast<pid_t>(std::stol(first_line(*child)));
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
    // Only a detached child may leave something running after it is reaped. The test then has to
    // end the sleep itself.
    if (lifetime == Lifetime::Detached) {
      EXPECT_FALSE(quarn::test::process_ended(left));
      ::kill(left, SIGKILL);
    } else {
      EXPECT_TRUE(ends_within(left, 30s));
    }
  }
}

TEST(ChildLifetime, WatchedChildReportsTheProgramsOwnEndAndPassesOnATermination) {
  struct Case {
    const char* script;
    int code;
    int signal;
  };
  // A normal exit gives its code and signal 0; death by a signal gives code -1 and that signal's
  // number. The program's own result must come through even though a watched child is started.
  for (const Case& c : {Case{"exit 7", 7, 0}, Case{"kill -USR1 $$", -1, SIGUSR1}, Case{"echo out", 0, 0}}) {
    SCOPED_TRACE(c.script);
    Command command = sh(c.script);
    command.stdout_mode = Stdio::Pipe;
    command.lifetime = Lifetime::WithDescendants;
    auto child = spawn(command);
    ASSERT_TRUE(child);
    const auto out = read_to_end(child->stdout_pipe());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, c.code);
    EXPECT_EQ(status->signal, c.signal);
    if (c.code == 0) EXPECT_EQ(out.value_or(""), "out\n");
  }
  // A termination request reaches the program, which ends by it.
  Command waiting = sh("echo ready; exec sleep 600");
  waiting.stdout_mode = Stdio::Pipe;
  waiting.lifetime = Lifetime::WithDescendants;
  auto child = spawn(waiting);
  ASSERT_TRUE(child);
  // Waiting for this line makes sure that the script is running before the signal is sent. Neither
  // the shell nor the sleep that replaces it handles SIGTERM, so either would end by it.
  ASSERT_EQ(first_line(*child), "ready\n");
  child->signal(SIGTERM);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
}

TEST(ChildLifetime, MissingProgramIsAnErrorInEveryLifetime) {
  for (const Lifetime lifetime : {Lifetime::WithParent, Lifetime::WithDescendants, Lifetime::Detached}) {
    Command c{.program = "quarn-no-such-program-anywhere"};
    c.lifetime = lifetime;
    auto child = spawn(c);
    // A failed start has to come back from spawn() itself, not later as an exit code from wait().
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().code, ENOENT);
  }
}
