// The real program's window under Xvfb with openbox: found by its title, its
// decorations, minimum size and icon as the window manager sees them, a withheld
// OpenGL context, a close request, and a start with no session bus.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>

#include "quarn/testing/scoped_env.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

struct StartedWindow {
  quarn::platform::Child child;
  std::string window;
};

StartedWindow start_and_find_window() {
  auto child = spawn_quarn();
  EXPECT_TRUE(child.has_value());
  // By process too (all of the terms): tests run side by side on one display.
  const std::string id =
      find_window({"--all", "--pid", std::to_string(child->pid()), "--name", "^Quarn$"}, std::chrono::seconds(60));
  return {std::move(*child), id};
}

// The ARGB words of a 64 x 64 _NET_WM_ICON, rows from the top.
std::vector<unsigned long> icon_words(const std::string& window) {
  const std::string text = capture({"xprop", "-notype", "-id", window, "32c", "_NET_WM_ICON"});
  std::vector<unsigned long> words;
  const auto eq = text.find('=');
  if (eq == std::string::npos) return words;
  std::string list = text.substr(eq + 1);
  for (char& c : list) {
    if (c == ',') c = ' ';
  }
  std::istringstream in(list);
  unsigned long w = 0;
  while (in >> w) words.push_back(w);
  return words;
}

TEST(Window, CustomTitleBarWindowAsTheWindowManagerSeesIt) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kOwnTitleBar);
  auto started = start_and_find_window();
  ASSERT_FALSE(started.window.empty());
  const std::string hints = capture({"xprop", "-id", started.window, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"});
  // Motif hints: flags 2 (decorations given), decorations 0.
  EXPECT_NE(hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified minimum size: 900 by 600"), std::string::npos) << hints;

  // The window is found while it is still hidden; its icon is set before it is shown,
  // once the thread that draws it is done.
  auto words = icon_words(started.window);
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       words.empty() && std::chrono::steady_clock::now() < until; words = icon_words(started.window))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(words.size(), 2u + 64 * 64);
  EXPECT_EQ(words[0], 64u);
  EXPECT_EQ(words[1], 64u);
  const auto at = [&](int x, int y) { return words[2 + y * 64 + x]; };
  EXPECT_EQ(at(32, 32), 0xff10b981u);  // the mark's green, opaque
  for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) EXPECT_EQ(at(x, y) >> 24, 0u);

  // SDL turns SIGTERM into the close request.
  started.child.signal(SIGTERM);
  auto status = started.child.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(sandbox.logs().find("Quarn exiting"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(sandbox.config() / "imgui.ini"));
}

TEST(Window, NativeTitleBarKeepsTheSystemDecorations) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(R"("start_maximized": false, "custom_titlebar": false)");
  auto started = start_and_find_window();
  ASSERT_FALSE(started.window.empty());
  const std::string hints = capture({"xprop", "-id", started.window, "_MOTIF_WM_HINTS"});
  EXPECT_EQ(hints.find("0x2, 0x0, 0x0"), std::string::npos) << hints;
  started.child.signal(SIGTERM);
  EXPECT_TRUE(started.child.wait().has_value());
}

TEST(Window, WithoutAnOpenGLContextStartupFails) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  ::setenv("QUARN_TEST_WITHHOLD_GL", "1", 1);
  const auto run = run_quarn({});
  ::unsetenv("QUARN_TEST_WITHHOLD_GL");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err.rfind("quarn: startup failed: the windowing shell provided no GPU render state", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\nError: AppCreation(\""), std::string::npos) << run.err;
  const auto logs = sandbox.logs();
  EXPECT_NE(logs.find("Quarn exited with an error: "), std::string::npos);
  EXPECT_NE(logs.find("Quarn exiting"), std::string::npos);
}

// How `command` ended, run where any fork kills it.
quarn::platform::ExitStatus run_forbidding_forks(std::vector<std::string> command) {
  quarn::platform::Command c{.program = QUARN_NO_FORK_LAUNCHER, .args = std::move(command)};
  c.stdout_mode = quarn::platform::Stdio::Null;
  c.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(c);
  EXPECT_TRUE(child.has_value());
  if (!child) return {};
  return child->wait().value_or(quarn::platform::ExitStatus{});
}

// A desktop without a session bus: libdbus, asked for one at SDL's start, would fork to
// autolaunch one while the program's other threads run, and that child may hang on a
// lock one of them held.
TEST(Window, WithNoSessionBusTheProgramForksNothingBeforeItsFirstFrame) {
  QUARN_NEEDS_DISPLAY();
  // The launcher sees a fork: a shell's child ends it.
  EXPECT_EQ(run_forbidding_forks({"/bin/sh", "-c", "/bin/true; /bin/true"}).signal, SIGSYS);

  Sandbox sandbox(kWindowed);
  quarn::test::ScopedEnv env;
  env.unset("DBUS_SESSION_BUS_ADDRESS").unset("XDG_RUNTIME_DIR").set("QUARN_TEST_EXIT_AFTER_FRAMES", "1");
  const auto status = run_forbidding_forks({QUARN_EXE});
  EXPECT_EQ(status.signal, 0) << "killed: a fork before the first frame ends the program with SIGSYS";
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(sandbox.logs().find("Quarn exiting"), std::string::npos);
}

}  // namespace
}  // namespace quarn_test
