// The real program's Open Project through the real zenity under Xvfb with openbox: a
// driver script presses Ctrl+O, the test types the project's full path into the
// file chooser with xdotool and presses Return, and the project at that path becomes
// the current one.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include <signal.h>

#include "quarn/core/document/project.hpp"
#include "quarn/core/json/reader.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn_test::capture;

std::string first_line(std::string text) {
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The visible window of the zenity that `parent` started, empty when none came up.
std::string zenity_window(int parent, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    // The dialog runs under a watcher of the program's, which takes it along if the
    // program is killed: zenity is a grandchild.
    std::string pid;
    for (const std::string& watcher : split_lines(capture({"pgrep", "-P", std::to_string(parent)})))
      if (pid.empty()) pid = first_line(capture({"pgrep", "-P", watcher, "-x", "zenity"}));
    if (!pid.empty()) {
      const std::string id = first_line(capture({"xdotool", "search", "--onlyvisible", "--pid", pid}));
      if (!id.empty()) return id;
    }
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

using quarn_test::slurp;

// The window's pixels as the X server shows them, empty when they cannot be read.
std::string window_pixels(const std::string& window) {
  std::istringstream in(capture({"xdotool", "getwindowgeometry", "--shell", window}));
  int x = 0, y = 0, w = 0, h = 0;
  for (std::string line; std::getline(in, line);) {
    const int v = std::atoi(line.c_str() + line.find('=') + 1);
    if (line.starts_with("X=")) x = v;
    if (line.starts_with("Y=")) y = v;
    if (line.starts_with("WIDTH=")) w = v;
    if (line.starts_with("HEIGHT=")) h = v;
  }
  if (w <= 0 || h <= 0) return {};
  return capture({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                  std::to_string(w) + "x" + std::to_string(h), "-i",
                  std::string(std::getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v",
                  "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

TEST(project_actions_zenity, PathTypedIntoTheRealDialogOpensThatProject) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  if (!fs::exists("/usr/bin/zenity")) GTEST_SKIP() << "zenity is not installed";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json") << R"({"version": 1, "window": {"start_maximized": false}})";
  const fs::path dir = sandbox.config().parent_path() / "projects";
  fs::create_directories(dir);
  const fs::path project_path = dir / "picked in zenity.quarn";
  quarn::core::Project project = quarn::core::Project::create();
  project.name = "Chosen through the dialog";
  std::ofstream(project_path) << project.to_json();

  const fs::path out = sandbox.config().parent_path() / "out";
  fs::create_directories(out);
  auto child = quarn_test::spawn_with_script(R"({"max_frames": 100000, "steps": [
      {"frame": 30, "key": "O", "mods": ["ctrl"]},
      {"wait_status": "Opened )" + project_path.string() +
                                                 R"(", "timeout_frames": 600}]})",
                                             out);
  ASSERT_TRUE(child.has_value());

  const std::string window = zenity_window(child->pid(), 90s);
  if (window.empty()) {
    child->signal(SIGTERM);
    (void)child->wait();
    FAIL() << "no zenity window came up";
  }
  (void)capture({"xdotool", "windowactivate", "--sync", window});
  // A leading slash opens the chooser's location field; Return waits until the
  // dialog's picture is the same in two looks in a row, its completion settled.
  (void)capture({"xdotool", "type", "--delay", "30", project_path.string()});
  std::string seen = window_pixels(window);
  int same = 0;
  EXPECT_TRUE(quarn_test::wait_until(
      [&] {
        std::string now = window_pixels(window);
        same = !now.empty() && now == seen ? same + 1 : 0;
        seen = std::move(now);
        return same >= 1;
      },
      10s, 100ms))
      << "the dialog never held still";
  (void)capture({"xdotool", "key", "Return"});

  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << "the script did not finish; state: " << slurp(out / "state.json");
  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_TRUE(dump->is_array());
  ASSERT_EQ(dump->as_array().size(), 2u);
  const quarn::core::json::Value& last = dump->as_array()[1];
  const auto* state = last.find("state");
  ASSERT_NE(state, nullptr) << slurp(out / "state.json");
  ASSERT_TRUE(state->find("project_path")->is_string());
  EXPECT_EQ(state->find("project_path")->as_string(), project_path.string());
  EXPECT_EQ(state->find("project_name")->as_string(), "Chosen through the dialog");
  EXPECT_FALSE(state->find("dirty")->as_bool());
  EXPECT_EQ(state->find("status")->as_string(), "Opened " + project_path.string());
}

}  // namespace
