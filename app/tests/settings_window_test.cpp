// The Settings window in the real program under Xvfb with openbox: a driver script
// opens the Hub from the wordmark (its five project buttons and the recent projects
// of its settings folder in the item log) and closes it, opens Settings from the File menu
// (a screenshot lets the window that sizes itself settle before the next click),
// turns "Drawn by Quarn" off on the Window page and waits for "Titlebar changed.";
// the window manager then draws its decorations around the window again, and a
// click on the backdrop beside the dialog (200 points right of Close's left edge,
// past the dialog's right edge) closes Settings.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <signal.h>

#include "quarn/core/json/reader.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn::core::json::Value;
using quarn_test::capture;
using quarn_test::slurp;

// Whether step `i` of the dump logged an item labelled `label`.
bool has_item(const Value& dump, std::size_t i, std::string_view label) {
  if (!dump.is_array() || dump.as_array().size() <= i) return false;
  const Value* items = dump.as_array()[i].find("items");
  if (items == nullptr || !items->is_array()) return false;
  for (const Value& item : items->as_array())
    if (const Value* l = item.find("label"); l != nullptr && l->is_string() && l->as_string() == label) return true;
  return false;
}

std::string first_line(std::string text) {
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

// The Motif decorations word SDL sets: "0x2, 0x0, 0x0" while undecorated.
bool undecorated(const std::string& window) {
  return capture({"xprop", "-id", window, "_MOTIF_WM_HINTS"}).find("= 0x2, 0x0, 0x0") != std::string::npos;
}

// The window manager's frame: its top edge is the title bar it draws.
int frame_top(const std::string& window) {
  const std::string s = capture({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
  const auto eq = s.find(" = ");
  if (eq == std::string::npos) return -1;
  int left = 0, right = 0, top = 0;
  return std::sscanf(s.c_str() + eq + 3, "%d, %d, %d", &left, &right, &top) == 3 ? top : -1;
}

TEST(settings_window, DrawnByQuarnGivesTheDecorationsBackAndTheBackdropCloses) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json")
      << R"({"version": 1, "window": {"start_maximized": false, "custom_titlebar": true}})";
  // Two recent projects that the Hub lists from the settings folder.
  const fs::path projects = sandbox.config().parent_path() / "projects";
  fs::create_directories(projects);
  fs::create_directories(sandbox.config() / "state");
  std::ofstream(projects / "Trip.quarn") << "{}";
  std::ofstream(projects / "Reel.quarn") << "{}";
  std::ofstream(sandbox.config() / "state" / "recents.json")
      << "[\"" << (projects / "Trip.quarn").string() << "\", \"" << (projects / "Reel.quarn").string() << "\"]";
  const fs::path out = sandbox.config().parent_path() / "out";
  fs::create_directories(out);
  auto child = quarn_test::spawn_with_script(R"({"max_frames": 40000, "steps": [
      {"frame": 30, "click": "QUARN"},
      {"screenshot": "hub.png"},
      {"key": "Escape"},
      {"click": "File"},
      {"click": "Settings…"},
      {"screenshot": "settings.png"},
      {"click": "Window"},
      {"wait_file": "before", "timeout_frames": 10000},
      {"click": "Drawn by Quarn"},
      {"wait_status": "Titlebar changed."},
      {"wait_file": "decorated", "timeout_frames": 10000},
      {"click": "Close", "from": [200, 15]},
      {"screenshot": "after.png"}]})",
                                             out);
  ASSERT_TRUE(child.has_value());
  const auto stop = [&] {
    child->signal(SIGTERM);
    (void)child->wait();
  };

  std::string window;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       window.empty() && std::chrono::steady_clock::now() < deadline;) {
    window = first_line(
        capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child->pid()), "--name", "^Quarn$"}));
    if (window.empty()) std::this_thread::sleep_for(200ms);
  }
  if (window.empty()) {
    stop();
    FAIL() << "no window; state: " << slurp(out / "state.json");
  }
  if (!quarn_test::release_step(out, "before", 90s)) {
    stop();
    FAIL() << "the script did not reach the Window page; state: " << slurp(out / "state.json");
  }
  // Asked again for a while: under a loaded display one xprop can come back empty.
  EXPECT_TRUE(quarn_test::wait_until([&] { return undecorated(window); }, 10s))
      << capture({"xprop", "-id", window, "_MOTIF_WM_HINTS"}) << slurp(out / "state.json");

  ASSERT_TRUE(quarn_test::release_step(out, "decorated", 90s)) << slurp(out / "state.json");
  EXPECT_TRUE(quarn_test::wait_until([&] { return !undecorated(window); }, 10s))
      << capture({"xprop", "-id", window, "_MOTIF_WM_HINTS"});
  EXPECT_TRUE(quarn_test::wait_until([&] { return frame_top(window) > 0; }, 10s))
      << capture({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});

  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << slurp(out / "state.json");
  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_EQ(dump->as_array().size(), 13u);
  EXPECT_TRUE(has_item(*dump, 1, "Quarn Hub"));
  for (const char* label : {"New Project", "Open Project\u2026  (Ctrl+O)", "Save Project  (Ctrl+S)",
                            "Save Project As\u2026", "Import Media\u2026  (Ctrl+I)", "Trip.quarn", "Reel.quarn"})
    EXPECT_TRUE(has_item(*dump, 1, label)) << label;
  EXPECT_FALSE(has_item(*dump, 3, "Quarn Hub"));
  EXPECT_TRUE(has_item(*dump, 8, "Drawn by Quarn"));
  EXPECT_FALSE(has_item(*dump, 12, "Drawn by Quarn")) << "the backdrop click left Settings open";
  const std::string saved = slurp(sandbox.config() / "settings.json");
  auto stored = quarn::core::json::parse_in_file_order(saved);
  ASSERT_TRUE(stored.has_value()) << saved;
  const Value* window_settings = stored->find("window");
  ASSERT_NE(window_settings, nullptr) << saved;
  const Value* custom = window_settings->find("custom_titlebar");
  ASSERT_TRUE(custom != nullptr && custom->is_bool()) << saved;
  EXPECT_FALSE(custom->as_bool());
}

}  // namespace
