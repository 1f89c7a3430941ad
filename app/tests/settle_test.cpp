// The real program under Xvfb with openbox, left without any input: started with no
// file and with a snapshot of unsaved work from an earlier run, it maximises its
// window and shows the recovery dialog by itself. The window is read from the display
// (ffmpeg's x11grab), since the script driver would draw frames of its own.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>

#include "quarn/core/document/project.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn_test::capture;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry_of(const std::string& window) {
  const std::string text = capture({"xdotool", "getwindowgeometry", "--shell", window});
  Geometry g;
  for (std::size_t at = 0; at < text.size();) {
    const auto nl = text.find('\n', at);
    const std::string line = text.substr(at, nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const int v = std::atoi(line.c_str() + eq + 1);
    if (line.starts_with("X=")) g.x = v;
    if (line.starts_with("Y=")) g.y = v;
    if (line.starts_with("WIDTH=")) g.width = v;
    if (line.starts_with("HEIGHT=")) g.height = v;
  }
  return g;
}

// Pixels of the window's middle (a 600 x 300 box) that are near white: the dialog's
// title and text. Under the dark backdrop nothing else is that light. -1 when the
// screen cannot be read.
int light_pixels_in_middle(const Geometry& g) {
  const int w = std::min(600, g.width), h = std::min(300, g.height);
  const int x = g.x + (g.width - w) / 2, y = g.y + (g.height - h) / 2;
  const std::string pixels =
      capture({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
               std::to_string(w) + "x" + std::to_string(h), "-i",
               std::string(std::getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v",
               "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  if (pixels.empty()) return -1;
  int n = 0;
  for (const char c : pixels) n += static_cast<std::uint8_t>(c) > 200 ? 1 : 0;
  return n;
}

TEST(SettledFrames, AStartWithoutAFileShowsTheRecoveryDialogWithoutAnyInput) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json") << R"({"version": 1, "window": {"start_maximized": true}})";
  // What an earlier run left of an unsaved project.
  const fs::path recovery = sandbox.config() / "state" / "recovery";
  fs::create_directories(recovery);
  std::ofstream(recovery / "untitled-1-1.quarn.autosave") << quarn::core::Project::create().to_json();
  std::ofstream(recovery / "untitled-1-1.json") << R"({"project_path": null, "saved_at": 1, "app_version": "0.0.3"})";

  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(command);
  ASSERT_TRUE(child.has_value());

  std::string window;
  for (int i = 0; i < 300 && window.empty(); ++i) {
    window =
        capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child->pid()), "--name", "^Quarn$"});
    if (auto nl = window.find('\n'); nl != std::string::npos) window.resize(nl);
    if (window.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(window.empty()) << "no window";

  // The dialog may take the first frames to appear and the window manager a moment to
  // maximise; neither needs a pointer move or a key.
  const int screen_width = std::atoi(capture({"xdotool", "getdisplaygeometry"}).c_str());
  Geometry g;
  int light = -1;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    g = geometry_of(window);
    light = light_pixels_in_middle(g);
    if (light > 200 && (screen_width == 0 || g.width == screen_width)) break;
    std::this_thread::sleep_for(200ms);
  }
  child->signal(SIGKILL);
  (void)child->wait();
  EXPECT_GT(light, 200) << "near-white pixels in the window's middle: no dialog drawn";
  if (screen_width > 0) EXPECT_EQ(g.width, screen_width) << "the window was not maximised on screen";
}

}  // namespace
