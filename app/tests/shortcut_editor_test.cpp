// The shortcut page in the real program under Xvfb with openbox: a driver script
// opens it from the Help menu, types "undo" into its search field and starts the
// capture on Undo's row (each screenshot step lets the settings window, which sizes
// itself to its page and centres again, settle first: a click during that lands on
// the backdrop, which closes it); the test then presses Ctrl+X through xdotool as a user would.
// keymap.json then holds the new key, and a second run shows it on Undo's row.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>

#include "quarn/core/input/keymap.hpp"
#include "quarn/core/json/reader.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

const std::string kOpenAndFilter = std::string(kSettled) + R"(
      {"click": "Help"},
      {"click": "Keyboard shortcuts…"},
      {"screenshot": "opened.png"},
      {"click": "shortcut_search"},
      {"key": "U"}, {"key": "N"}, {"key": "D"}, {"key": "O"},
      {"screenshot": "filtered.png"},)";

std::string status_of(const Value& step) {
  const Value* state = step.find("state");
  const Value* status = state != nullptr ? state->find("status") : nullptr;
  return status != nullptr && status->is_string() ? std::string(status->as_string()) : std::string();
}

TEST(shortcut_editor, CapturedCtrlXRebindsUndoAndTheNextRunShowsIt) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path out = sandbox.folder("out");
  auto child = spawn_with_script(std::string(R"({"max_frames": 40000, "steps": [)") + kOpenAndFilter + R"(
      {"click": "Undo.rebind"},
      {"wait_file": "capturing", "timeout_frames": 10000},
      {"wait_file": "pressed", "timeout_frames": 10000},
      {"screenshot": "rebound.png"}]})",
                                 out);
  ASSERT_TRUE(child.has_value());

  const std::string window = program_window(child->pid(), 60s);
  ASSERT_FALSE(window.empty()) << slurp(out / "state.json");
  const auto stop = [&] { stop_program(*child); };
  if (!release_step(out, "capturing", 90s)) {
    stop();
    FAIL() << "the script did not reach the capture; state: " << slurp(out / "state.json");
  }
  (void)capture({"xdotool", "windowactivate", "--sync", window});
  (void)capture({"xdotool", "key", "--clearmodifiers", "ctrl+x"});
  if (!release_step(out, "pressed", 90s)) {
    stop();
    FAIL() << "the program stopped answering; state: " << slurp(out / "state.json");
  }
  const auto run = finish_script(*child, out);
  EXPECT_EQ(run.code, 0) << run.text;
  ASSERT_FALSE(run.steps().empty());
  EXPECT_EQ(status_of(run.steps().back()), "Rebound Undo");
  const std::string saved = slurp(sandbox.config() / quarn::core::kKeymapFileName);
  auto keymap = quarn::core::Keymap::from_json_checked(saved);
  ASSERT_TRUE(keymap.has_value()) << saved;
  const auto& undo = keymap->bindings.at(quarn::core::ShortcutAction::Undo);
  ASSERT_EQ(undo.size(), 1u) << saved;
  EXPECT_EQ(undo[0].key, quarn::core::Key::X);
  EXPECT_TRUE(undo[0].modifiers.ctrl && undo[0].modifiers.command) << saved;

  // A second run reads the file at start-up and shows the key on Undo's row: with the
  // filter, only Undo and Redo are listed, and only Undo holds X.
  const fs::path again = out / "again";
  fs::create_directories(again);
  const auto listed = run_script(std::string(R"({"max_frames": 40000, "steps": [)") + kOpenAndFilter +
                                     R"(
      {"screenshot": "listed.png"}]})",
                                 again);
  EXPECT_EQ(listed.code, 0) << listed.text;
  ASSERT_FALSE(listed.steps().empty());
  const auto& items = listed.steps().back();
  EXPECT_TRUE(has_item(items, "Undo.reset"));  // Undo differs from its factory binding
  EXPECT_TRUE(has_item(items, "X"));
  EXPECT_FALSE(has_item(items, "Redo.reset"));
}

}  // namespace
}  // namespace quarn_test
