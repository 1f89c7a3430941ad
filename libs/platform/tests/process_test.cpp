#include "quarn/platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform_test_support.hpp"
#include "quarn/testing/process_files.hpp"

using namespace quarn::platform;

namespace {

bool pid_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

TEST(Process, ExitCodesAndSignals) {
  auto ok = run(sh("exit 0"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success());
  auto seven = run(sh("exit 7"));
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->code, 7);
  EXPECT_FALSE(seven->success());
  auto killed = run(sh("kill -9 $$"));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGKILL);
  EXPECT_FALSE(killed->success());
}

TEST(Process, ArgumentsReachTheChildVerbatim) {
  // Quotes, blanks and shell metacharacters must not be interpreted.
  Command c;
  c.program = "printf";
  c.stdout_mode = Stdio::Pipe;
  c.arguments({"%s|", "a b", "$HOME", "'q'", ";rm", ""});
  auto child = spawn(c);
  ASSERT_TRUE(child) << child.error().message();
  auto out = read_to_end(child->stdout_pipe());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "a b|$HOME|'q'|;rm||");
  EXPECT_TRUE(child->wait()->success());
}

// A background child is ten steps nicer than we are (the kernel stops at 19); a normal
// one keeps our niceness.
TEST(Process, BackgroundChildrenAreNicer) {
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const std::pair<Priority, int> cases[] = {{Priority::Normal, own}, {Priority::Background, std::min(own + 10, 19)}};
  for (const auto& [priority, wanted] : cases) {
    Command c;
    c.program = "/bin/sh";
    c.arguments({"-c", "cut -d' ' -f19 /proc/$$/stat"});
    c.stdout_mode = Stdio::Pipe;
    c.priority = priority;
    auto child = spawn(c);
    ASSERT_TRUE(child) << child.error().message();
    auto out = read_to_end(child->stdout_pipe());
    ASSERT_TRUE(out);
    EXPECT_EQ(std::stoi(*out), wanted) << (priority == Priority::Background ? "background" : "normal");
    EXPECT_TRUE(child->wait()->success());
  }
}

TEST(Process, MissingProgramIsAnError) {
  auto by_path = spawn(Command{"/nonexistent/quarn-no-such-program", {}});
  ASSERT_FALSE(by_path);
  EXPECT_EQ(by_path.error().code, ENOENT);
  EXPECT_NE(by_path.error().message().find("could not start /nonexistent/quarn-no-such-program: "), std::string::npos);
  auto by_name = spawn(Command{"quarn-no-such-program-on-path", {}});
  ASSERT_FALSE(by_name);
  EXPECT_EQ(by_name.error().code, ENOENT);
}

TEST(Process, PipesInBothDirections) {
  Command c = sh("cat; echo err >&2");
  c.stdin_mode = Stdio::Pipe;
  c.stdout_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Pipe;
  auto child = spawn(c);
  ASSERT_TRUE(child);
  const std::string text = "hello\nworld\n";
  ASSERT_TRUE(write_all(child->stdin_pipe(), std::as_bytes(std::span(text))));
  child->stdin_pipe().reset();
  EXPECT_EQ(*read_to_end(child->stdout_pipe()), text);
  EXPECT_EQ(*read_to_end(child->stderr_pipe()), "err\n");
  EXPECT_TRUE(child->wait()->success());
}

TEST(Process, NullStdinReadsEndOfInput) {
  Command c = sh("wc -c");
  c.stdout_mode = Stdio::Pipe;
  auto child = spawn(c);
  ASSERT_TRUE(child);
  auto out = read_to_end(child->stdout_pipe());
  EXPECT_EQ(out->substr(0, out->find_first_not_of("0123456789 ")), "0");
  EXPECT_TRUE(child->wait()->success());
}

TEST(Process, PipeEndsDoNotLeakIntoOtherChildren) {
  // A second child must not inherit the first child's pipes, or the first would never
  // see end of input while the second runs.
  Command first = sh("cat >/dev/null; echo done");
  first.stdin_mode = Stdio::Pipe;
  first.stdout_mode = Stdio::Pipe;
  auto a = spawn(first);
  ASSERT_TRUE(a);
  const int in_fd = a->stdin_pipe().get();
  const int out_fd = a->stdout_pipe().get();
  Command second = sh("for n in " + std::to_string(in_fd) + " " + std::to_string(out_fd) +
                      "; do [ -e /proc/$$/fd/$n ] && echo leaked $n; done; echo checked; exec sleep 30");
  second.stdout_mode = Stdio::Pipe;
  auto b = spawn(second);
  ASSERT_TRUE(b);
  a->stdin_pipe().reset();
  EXPECT_EQ(*read_to_end(a->stdout_pipe()), "done\n");
  EXPECT_TRUE(a->wait()->success());
  // Wait for the second child's report before ending it: it may not have run yet.
  Fd b_out = b->take_stdout();
  std::string report;
  char buf[256];
  while (report.find("checked\n") == std::string::npos) {
    const ssize_t n = ::read(b_out.get(), buf, sizeof buf);
    if (n <= 0) break;
    report.append(buf, static_cast<size_t>(n));
  }
  b->kill();
  EXPECT_EQ(report, "checked\n");
}

TEST(Process, DroppedChildIsKilledAndReaped) {
  pid_t pid = -1;
  {
    auto child = spawn(sh("exec sleep 30"));  // exec: no orphaned grandchild keeps the test output open
    ASSERT_TRUE(child);
    pid = child->pid();
    auto still = child->try_wait();
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->has_value());
  }
  // Reaped: the pid no longer names a process, not even a zombie.
  EXPECT_TRUE(pid_gone(pid));
}

TEST(Process, SignalReachesOnlyAnUnreapedChild) {
  auto child = spawn(sh("exec sleep 30"));
  ASSERT_TRUE(child);
  child->signal(SIGTERM);
  auto ended = child->wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGTERM);
  // Reaped, its id is -1: signalling it must not become kill(-1), which would end
  // every process we may signal, this test among them.
  EXPECT_FALSE(child->running());
  child->signal(SIGTERM);
  Child never_started;
  never_started.signal(SIGTERM);
  SUCCEED();
}

TEST(Process, WritingToADeadReaderIsAnErrorNotADeath) {
  Command c = sh("exit 0");
  c.stdin_mode = Stdio::Pipe;
  auto child = spawn(c);
  ASSERT_TRUE(child);
  Fd in = child->take_stdin();
  EXPECT_TRUE(child->wait()->success());
  std::string big(1 << 20, 'x');
  EXPECT_FALSE(write_all(in, std::as_bytes(std::span(big))));
  EXPECT_EQ(errno, EPIPE);
}

TEST(Process, ChildGetsDefaultSigpipe) {
  // We ignore SIGPIPE ourselves, but children such as ffmpeg rely on the default.
  ignore_sigpipe_process_wide();
  Command c = sh("grep SigIgn /proc/$$/status");
  c.stdout_mode = Stdio::Pipe;
  auto child = spawn(c);
  ASSERT_TRUE(child);
  const std::string line = *read_to_end(child->stdout_pipe());
  const auto mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
  EXPECT_TRUE(child->wait()->success());
}

TEST(Process, WaitTwiceIsAnError) {
  auto child = spawn(sh("exit 0"));
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->wait());
  EXPECT_FALSE(child->wait());
}

TEST(Process, KillReachesWhatTheChildStartedAndFreesItsPipes) {
  // A wrapper script that starts a child of its own which keeps standard error open.
  Command c = sh("sleep 300 & echo $!; exec sleep 300");
  c.stdout_mode = Stdio::Pipe;
  c.stderr_mode = Stdio::Pipe;
  auto child = spawn(c);
  ASSERT_TRUE(child);
  std::string line;
  std::byte b[64];
  while (line.find('\n') == std::string::npos) {
    const auto n = read_some(child->stdout_pipe(), b);
    ASSERT_GT(n, 0);
    line.append(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
  }
  const pid_t grandchild = static_cast<pid_t>(std::stol(line));
  Fd err = std::move(child->stderr_pipe());
  child->kill();
  // The reader of standard error sees its end once the kill has reached the grandchild,
  // not when the grandchild's own sleep is over.
  auto rest = read_to_end(err);
  ASSERT_TRUE(rest);
  for (int i = 0; i < 200 && !quarn::test::process_ended(grandchild); ++i) ::usleep(10000);
  EXPECT_TRUE(quarn::test::process_ended(grandchild));
  if (!quarn::test::process_ended(grandchild)) ::kill(grandchild, SIGKILL);
}
