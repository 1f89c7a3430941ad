// The real program's window under Xvfb with openbox: found by its title, its
// decorations, minimum size and icon as the window manager sees them, a withheld
// OpenGL context, and a close request.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>

#include "run_quarn.hpp"

namespace {

using quarn_test::capture;
using quarn_test::run_quarn;

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

void write_settings(const quarn_test::Sandbox& sandbox, bool custom_titlebar) {
  std::ofstream(sandbox.config() / "settings.json")
      << "{\"version\": 1, \"window\": {\"start_maximized\": false, \"custom_titlebar\": "
      << (custom_titlebar ? "true" : "false") << "}}";
}

struct Started {
  quarn::platform::Child child;
  std::string window;
};

Started start_and_find() {
  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(command);
  EXPECT_TRUE(child.has_value());
  // By process too: tests run side by side on one display. xdotool gives up when
  // another test's window vanishes while it walks the tree, so it is asked again.
  std::string id;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    id = capture({"timeout", "60", "xdotool", "search", "--sync", "--all", "--pid", std::to_string(child->pid()),
                  "--name", "^Quarn$"});
    if (auto nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
  }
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
  if (!have_display()) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  write_settings(sandbox, true);
  auto started = start_and_find();
  ASSERT_FALSE(started.window.empty());
  const std::string hints = capture({"xprop", "-id", started.window, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"});
  // Motif hints: flags 2 (decorations given), decorations 0.
  EXPECT_NE(hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified minimum size: 900 by 600"), std::string::npos) << hints;

  const auto words = icon_words(started.window);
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
  if (!have_display()) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  write_settings(sandbox, false);
  auto started = start_and_find();
  ASSERT_FALSE(started.window.empty());
  const std::string hints = capture({"xprop", "-id", started.window, "_MOTIF_WM_HINTS"});
  EXPECT_EQ(hints.find("0x2, 0x0, 0x0"), std::string::npos) << hints;
  started.child.signal(SIGTERM);
  EXPECT_TRUE(started.child.wait().has_value());
}

TEST(Window, WithoutAnOpenGLContextStartupFails) {
  if (!have_display()) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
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

}  // namespace
