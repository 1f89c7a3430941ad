// The real program under Xvfb with openbox, left alone: once started it waits on
// events, drawing next to nothing and spending next to no processor time.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "run_quarn.hpp"

namespace quarn_test {
namespace {

// The last frame number the shell logged, 0 before the first.
long frames_drawn(const Sandbox& sandbox) {
  static const std::regex line("Frame ([0-9]+) drawn");
  const std::string logs = sandbox.logs();
  long last = 0;
  for (auto it = std::sregex_iterator(logs.begin(), logs.end(), line); it != std::sregex_iterator(); ++it) {
    last = std::max(last, std::stol((*it)[1].str()));
  }
  return last;
}

// User plus system time of a process, in seconds.
double cpu_seconds(int pid) {
  const std::string text = read_process_file(pid, "stat").value_or("");
  // The command name in parentheses may hold spaces; the fields follow its last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST(IdleWindow, TenIdleSecondsDrawAtMostFiveFramesOnLittleProcessorTime) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kWindowed);
  ::setenv("QUARN_LOG", "warn,quarn=info,quarn_ui::shell=trace", 1);
  auto child = spawn_quarn();
  ::unsetenv("QUARN_LOG");
  ASSERT_TRUE(child.has_value());

  // Start-up is over once a full second passes without a frame (the log writer
  // flushes after a quarter second of quiet).
  long before = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (long seen = -1; std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(1s);
    before = frames_drawn(sandbox);
    if (before > 0 && before == seen) break;
    seen = before;
  }
  ASSERT_GT(before, 0) << "the window never drew a frame";
  const double cpu_before = cpu_seconds(child->pid());

  // The measured stretch itself: ten seconds of leaving the window alone.
  std::this_thread::sleep_for(10s);
  const double cpu_used = cpu_seconds(child->pid()) - cpu_before;
  // The log writer flushes after a quarter second without lines: once the count has
  // held for longer, every frame drawn so far is in the file.
  long last = frames_drawn(sandbox);
  auto held_since = std::chrono::steady_clock::now();
  wait_until(
      [&] {
        const long now = frames_drawn(sandbox);
        if (now != last) {
          last = now;
          held_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - held_since >= 400ms;
      },
      5s, 50ms);
  const long drawn = last - before;

  // The count is live: moving the pointer over the window draws frames again.
  const std::string window = find_window({"--all", "--pid", std::to_string(child->pid()), "--name", "^Quarn$"}, 30s);
  (void)capture({"xdotool", "mousemove", "--window", window, "300", "300"});
  (void)capture({"xdotool", "mousemove_relative", "5", "5"});
  EXPECT_TRUE(wait_until([&] { return frames_drawn(sandbox) > before + drawn; }, 10s, 50ms))
      << "a pointer move drew no frame";

  child->signal(SIGTERM);
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_LE(drawn, 5) << "frames drawn while idle";
  EXPECT_GE(cpu_before, 0.0);
  EXPECT_LT(cpu_used, 0.2) << "seconds of processor time while idle";
  RecordProperty("idle_frames", static_cast<int>(drawn));
  RecordProperty("idle_cpu_ms", static_cast<int>(cpu_used * 1000));
  std::printf("start-up: %ld frames, %.3f s of processor time; idle: %ld frames, %.3f s in 10 s\n", before, cpu_before,
              drawn, cpu_used);
}

}  // namespace
}  // namespace quarn_test
