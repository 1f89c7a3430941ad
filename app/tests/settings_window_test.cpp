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

namespace quarn_test {
namespace {

// The window manager's frame: its top edge is the title bar it draws.
int frame_top(const std::string& window) {
  const std::string s = capture({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
  const auto eq = s.find(" = ");
  if (eq == std::string::npos) return -1;
  int left = 0, right = 0, top = 0;
  return std::sscanf(s.c_str() + eq + 3, "%d, %d, %d", &left, &right, &top) == 3 ? top : -1;
}

TEST(settings_window, DrawnByQuarnGivesTheDecorationsBackAndTheBackdropCloses) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kOwnTitleBar);
  // Two recent projects that the Hub lists from the settings folder.
  sandbox.write_recents({"Trip.quarn", "Reel.quarn"});
  const fs::path out = sandbox.folder("out");
  // Each click in the Hub, the File menu and Settings waits for the window or menu it
  // lands in to have been measured and placed.
  const std::string settled(kSettled);
  auto child = spawn_with_script(script(settled + R"(
      {"click": "QUARN"}, {"wait_item": "Quarn Hub"}, )" +
                                            settled + R"(
      {"screenshot": "hub.png"},
      {"key": "Escape"}, )" + settled + R"(
      {"click": "File"}, {"wait_item": "Settings…"}, )" +
                                            settled + R"(
      {"click": "Settings…"}, {"wait_item": "Window"}, )" +
                                            settled + R"(
      {"screenshot": "settings.png"},
      {"click": "Window"},
      {"wait_file": "before", "timeout_frames": 10000},
      {"click": "Drawn by Quarn"},
      {"wait_status": "Titlebar changed."},
      {"wait_file": "decorated", "timeout_frames": 10000},
      {"click": "Close", "from": [200, 15]},
      {"screenshot": "after.png"})",
                                        R"("max_frames": 40000, )"),
                                 out);
  ASSERT_TRUE(child.has_value());
  const auto stop = [&] { stop_program(*child); };

  const std::string window = program_window(child->pid());
  if (window.empty()) {
    stop();
    FAIL() << "no window; state: " << slurp(out / "state.json");
  }
  if (!release_step(out, "before", 90s)) {
    stop();
    FAIL() << "the script did not reach the Window page; state: " << slurp(out / "state.json");
  }
  // Asked again for a while: under a loaded display one xprop can come back empty.
  EXPECT_TRUE(wait_until([&] { return undecorated(window); }, 10s))
      << capture({"xprop", "-id", window, "_MOTIF_WM_HINTS"}) << slurp(out / "state.json");

  ASSERT_TRUE(release_step(out, "decorated", 90s)) << slurp(out / "state.json");
  EXPECT_TRUE(wait_until([&] { return !undecorated(window); }, 10s))
      << capture({"xprop", "-id", window, "_MOTIF_WM_HINTS"});
  EXPECT_TRUE(wait_until([&] { return frame_top(window) > 0; }, 10s))
      << capture({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});

  const auto run = finish_script(*child, out);
  EXPECT_EQ(run.code, 0) << run.text;
  ASSERT_TRUE(run.dump.has_value());
  ASSERT_EQ(run.steps().size(), 21u);
  EXPECT_TRUE(has_item(*run.dump, 4, "Quarn Hub"));
  for (const char* label : {"New Project", "Open Project\u2026  (Ctrl+O)", "Save Project  (Ctrl+S)",
                            "Save Project As\u2026", "Import Media\u2026  (Ctrl+I)", "Trip.quarn", "Reel.quarn"})
    EXPECT_TRUE(has_item(*run.dump, 4, label)) << label;
  EXPECT_FALSE(has_item(*run.dump, 6, "Quarn Hub"));
  EXPECT_TRUE(has_item(*run.dump, 15, "Drawn by Quarn"));
  EXPECT_FALSE(has_item(*run.dump, 20, "Drawn by Quarn")) << "the backdrop click left Settings open";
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
}  // namespace quarn_test
