// The program's own title bar on the real window under Xvfb with openbox: the window
// manager moves and resizes it from the areas the chrome publishes.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>

#include "run_quarn.hpp"

namespace {

using namespace std::chrono_literals;
using quarn_test::capture;

bool have_display() { return std::getenv("DISPLAY") != nullptr; }

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  (void)capture(std::move(args));
}

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

Geometry geometry(const std::string& window) {
  // --shell prints X=, Y=, WIDTH=, HEIGHT= lines.
  std::istringstream in(capture({"xdotool", "getwindowgeometry", "--shell", window}));
  Geometry g;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.w = value;
    if (key == "HEIGHT") g.h = value;
  }
  return g;
}

bool maximized(const std::string& window) {
  const std::string s = capture({"xprop", "-id", window, "_NET_WM_STATE"});
  return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

template <class Pred>
bool eventually(Pred&& pred) {
  for (int i = 0; i < 50; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

// Presses at (x, y) on the screen, moves by (dx, dy) in steps, releases.
void drag(int x, int y, int dx, int dy) {
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(300ms);
  xdotool({"mousedown", "1"});
  std::this_thread::sleep_for(200ms);
  for (int i = 1; i <= 10; ++i) {
    xdotool({"mousemove", std::to_string(x + dx * i / 10), std::to_string(y + dy * i / 10)});
    std::this_thread::sleep_for(40ms);
  }
  xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(500ms);
}

struct Started {
  quarn::platform::Child child;
  std::string window;
};

Started start_and_find(const quarn_test::Sandbox& sandbox) {
  std::ofstream(sandbox.config() / "settings.json")
      << R"({"version": 1, "window": {"start_maximized": false, "custom_titlebar": true}})";
  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(command);
  EXPECT_TRUE(child.has_value());
  std::string id;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (id.empty() && std::chrono::steady_clock::now() < deadline) {
    id = capture({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                  std::to_string(child->pid()), "--name", "^Quarn$"});
    if (auto nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
  }
  // A few frames so that the chrome has published its areas.
  std::this_thread::sleep_for(1500ms);
  return {std::move(*child), id};
}

TEST(WindowChrome, TitleAreaMovesAndCornerResizes) {
  if (!have_display()) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  auto started = start_and_find(sandbox);
  ASSERT_FALSE(started.window.empty());
  const std::string& w = started.window;
  const Geometry start = geometry(w);
  ASSERT_GT(start.w, 900);
  ASSERT_FALSE(maximized(w));

  // The middle of the title bar is the drag area (the menu bar is on the left).
  drag(start.x + start.w / 2, start.y + 16, -60, 40);
  ASSERT_TRUE(eventually([&] { return geometry(w).x == start.x - 60; })) << geometry(w).x;
  Geometry moved = geometry(w);
  EXPECT_EQ(moved.y, start.y + 40);
  EXPECT_EQ(moved.w, start.w);

  // The south-east grip.
  drag(moved.x + moved.w - 3, moved.y + moved.h - 3, -100, -50);
  ASSERT_TRUE(eventually([&] { return geometry(w).w == moved.w - 100; })) << geometry(w).w;
  const Geometry resized = geometry(w);
  EXPECT_EQ(resized.h, moved.h - 50);
  EXPECT_EQ(resized.x, moved.x);

  ::kill(started.child.pid(), SIGTERM);
  auto status = started.child.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

}  // namespace
