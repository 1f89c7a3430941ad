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

namespace quarn_test {
namespace {

// Pixels of the window's middle (a 600 x 300 box) that are near white: the dialog's
// title and text. Under the dark backdrop nothing else is that light. -1 when the
// screen cannot be read.
int light_pixels_in_middle(const WindowGeometry& g) {
  const int w = std::min(600, g.width), h = std::min(300, g.height);
  const int x = g.x + (g.width - w) / 2, y = g.y + (g.height - h) / 2;
  const std::string pixels = grab_screen(x, y, w, h, "gray");
  if (pixels.empty()) return -1;
  int n = 0;
  for (const char c : pixels) n += static_cast<std::uint8_t>(c) > 200 ? 1 : 0;
  return n;
}

TEST(SettledFrames, AStartWithoutAFileShowsTheRecoveryDialogWithoutAnyInput) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(R"("start_maximized": true)");
  // What an earlier run left of an unsaved project.
  const fs::path recovery = sandbox.config() / "state" / "recovery";
  fs::create_directories(recovery);
  std::ofstream(recovery / "untitled-1-1.quarn.autosave") << quarn::core::Project::create().to_json();
  std::ofstream(recovery / "untitled-1-1.json") << R"({"project_path": null, "saved_at": 1, "app_version": "0.0.3"})";

  auto child = spawn_quarn();
  ASSERT_TRUE(child.has_value());

  const std::string window = program_window(child->pid(), 30s);
  ASSERT_FALSE(window.empty()) << "no window";

  // The dialog may take the first frames to appear and the window manager a moment to
  // maximise; neither needs a pointer move or a key.
  const int screen_width = std::atoi(capture({"xdotool", "getdisplaygeometry"}).c_str());
  WindowGeometry g;
  int light = -1;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    g = window_geometry(window);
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
}  // namespace quarn_test
