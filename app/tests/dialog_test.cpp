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

namespace quarn_test {
namespace {

// The visible window of the zenity that `parent` started, empty when none came up.
std::string zenity_window(int parent, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    // The dialog runs under a watcher of the program's, which takes it along if the
    // program is killed: zenity is a grandchild.
    int pid = 0;
    for (const int watcher : child_pids(parent))
      for (const int zenity : child_pids(watcher, "zenity"))
        if (pid == 0) pid = zenity;
    if (pid != 0) {
      const std::string id = first_line(capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
      if (!id.empty()) return id;
    }
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

// The window's pixels as the X server shows them, empty when they cannot be read.
std::string dialog_pixels(const std::string& window) {
  const auto g = window_geometry(window);
  return grab_screen(g.x, g.y, g.width, g.height);
}

TEST(project_actions_zenity, PathTypedIntoTheRealDialogOpensThatProject) {
  QUARN_NEEDS_DISPLAY();
  if (!fs::exists("/usr/bin/zenity")) GTEST_SKIP() << "zenity is not installed";
  Sandbox sandbox(kWindowed);
  const fs::path dir = sandbox.folder("projects");
  const fs::path project_path = dir / "picked in zenity.quarn";
  quarn::core::Project project = quarn::core::Project::create();
  project.name = "Chosen through the dialog";
  std::ofstream(project_path) << project.to_json();

  const fs::path out = sandbox.folder("out");
  auto child = spawn_with_script(R"({"max_frames": 100000, "steps": [)" + std::string(kSettled) + R"(
      {"key": "O", "mods": ["ctrl"]},
      {"wait_status": "Opened )" + project_path.string() +
                                     R"(", "timeout_frames": 600}]})",
                                 out);
  ASSERT_TRUE(child.has_value());

  const std::string window = zenity_window(child->pid(), 90s);
  if (window.empty()) {
    stop_program(*child);
    FAIL() << "no zenity window came up";
  }
  (void)capture({"xdotool", "windowactivate", "--sync", window});
  // A leading slash opens the chooser's location field; Return waits until the
  // dialog's picture is the same in two looks in a row, its completion settled.
  (void)capture({"xdotool", "type", "--delay", "30", project_path.string()});
  std::string seen = dialog_pixels(window);
  int same = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        std::string now = dialog_pixels(window);
        same = !now.empty() && now == seen ? same + 1 : 0;
        seen = std::move(now);
        return same >= 1;
      },
      10s, 100ms))
      << "the dialog never held still";
  (void)capture({"xdotool", "key", "Return"});

  const auto run = finish_script(*child, out);
  EXPECT_EQ(run.code, 0) << "the script did not finish; state: " << run.text;
  ASSERT_EQ(run.steps().size(), 3u) << run.text;
  const auto* state = run.steps()[2].find("state");
  ASSERT_NE(state, nullptr) << run.text;
  ASSERT_TRUE(state->find("project_path")->is_string());
  EXPECT_EQ(state->find("project_path")->as_string(), project_path.string());
  EXPECT_EQ(state->find("project_name")->as_string(), "Chosen through the dialog");
  EXPECT_FALSE(state->find("dirty")->as_bool());
  EXPECT_EQ(state->find("status")->as_string(), "Opened " + project_path.string());
}

}  // namespace
}  // namespace quarn_test
