// The program's children end with it, under Xvfb with the real zenity: a file
// dialog's window is titled by its purpose; SIGTERM with a dialog open ends the
// dialog and then the program through its close request; SIGKILL of the program
// with a dialog open leaves no child running (during an export: export_test.cpp).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "run_quarn.hpp"

namespace quarn_test {
namespace {

std::vector<int> descendants_of(int pid) {
  std::vector<int> out;
  for (const int child : child_pids(pid)) {
    out.push_back(child);
    for (const int further : descendants_of(child)) out.push_back(further);
  }
  return out;
}

std::string comm_of(int pid) {
  std::string name = read_process_file(pid, "comm").value_or("");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

bool all_end_within(const std::vector<int>& pids, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool all = true;
    for (const int p : pids) all = all && process_ended(p);
    if (all) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

// The first descendant of `parent` named `name`, 0 when none came up in time.
int wait_for_descendant(int parent, const std::string& name, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const int d : descendants_of(parent))
      if (comm_of(d) == name) return d;
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// The visible window of process `pid`, empty when none came up in time.
std::string window_of(int pid, std::chrono::seconds within) {
  return find_window({"--onlyvisible", "--pid", std::to_string(pid)}, within);
}

class ChildrenProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARN_NEEDS_DISPLAY();
    if (!fs::exists("/usr/bin/zenity")) GTEST_SKIP() << "zenity is not installed";
    sandbox.write_settings();
    fs::create_directories(out);
  }

  // Starts the program on `steps` and waits for the real zenity it opens.
  void open_dialog(const std::string& steps) {
    child = spawn_with_script(R"({"max_frames": 100000, "steps": [)" + steps + "]}", out);
    ASSERT_TRUE(child.has_value());
    zenity = wait_for_descendant(child->pid(), "zenity", 90s);
    ASSERT_NE(zenity, 0) << "no zenity came up";
    window = window_of(zenity, 60s);
    ASSERT_FALSE(window.empty()) << "zenity showed no window";
  }

  void TearDown() override {
    if (child) child->kill();
  }

  Sandbox sandbox;
  const fs::path out = sandbox.root() / "out";
  std::optional<quarn::platform::Child> child;
  int zenity = 0;
  std::string window;
};

TEST_F(ChildrenProgram, EachFileDialogIsTitledByItsPurpose) {
  // Each dialog is cancelled in turn; the script goes on once it is closed.
  // Each dialog holds the program's frames until it closes, so a step after it starts
  // once it has gone.
  child = spawn_with_script(R"({"max_frames": 100000, "steps": [)" + std::string(kSettled) + R"(
      {"key": "O", "mods": ["ctrl"]},
      {"key": "S", "mods": ["ctrl"]}, )" +
                                click_drawn("Import\u2026") + std::string(kSettled) + R"({"screenshot": "end.png"}]})",
                            out);
  ASSERT_TRUE(child.has_value());
  for (const char* title : {"Open Project", "Save Project", "Import Media"}) {
    SCOPED_TRACE(title);
    int shown = 0;
    std::string id;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    // The previous dialog's zenity may linger a moment as it ends.
    while (id.empty() && std::chrono::steady_clock::now() < deadline) {
      shown = wait_for_descendant(child->pid(), "zenity", 5s);
      if (shown != 0 && !process_ended(shown)) id = window_of(shown, 5s);
      if (!id.empty() && first_line(capture({"xdotool", "getwindowname", id})) != title && process_ended(shown))
        id.clear();
    }
    ASSERT_FALSE(id.empty()) << "no dialog came up";
    EXPECT_EQ(first_line(capture({"xdotool", "getwindowname", id})), title);
    // Closed by the window manager, which zenity takes as a cancel.
    (void)capture({"wmctrl", "-i", "-c", id});
    ASSERT_TRUE(all_end_within({shown}, 10s)) << "the dialog did not close";
  }
  auto status = child->wait();
  child.reset();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << "the script did not finish";
}

TEST_F(ChildrenProgram, SigtermWithADialogOpenEndsTheDialogAndThenTheProgram) {
  open_dialog(std::string(kSettled) + R"({"key": "O", "mods": ["ctrl"]})");
  const std::vector<int> before = descendants_of(child->pid());
  fs::remove(sandbox.config() / "layout.json");
  child->signal(SIGTERM);
  EXPECT_TRUE(all_end_within({zenity}, 30s)) << "the dialog stayed";
  const int pid = child->pid();
  EXPECT_TRUE(all_end_within({pid}, 30s)) << "the program did not end";
  auto status = child->wait();
  child.reset();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, 0) << "ended by the signal, not by its close request";
  EXPECT_TRUE(all_end_within(before, 30s));
  // The close request ran: the dock layout was saved on the way out.
  EXPECT_TRUE(fs::exists(sandbox.config() / "layout.json"));
}

TEST_F(ChildrenProgram, SigkillWithADialogOpenLeavesNoChildRunning) {
  open_dialog(std::string(kSettled) + R"({"key": "O", "mods": ["ctrl"]})");
  const std::vector<int> before = descendants_of(child->pid());
  ASSERT_FALSE(before.empty());
  child->signal(SIGKILL);
  (void)child->wait();
  child.reset();
  EXPECT_TRUE(all_end_within(before, 30s)) << "a child of the killed program survived";
}

}  // namespace
}  // namespace quarn_test
