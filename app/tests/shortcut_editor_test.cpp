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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn::core::json::Value;
using quarn_test::capture;
using quarn_test::slurp;

constexpr const char* kOpenAndFilter = R"(
      {"frame": 30, "click": "Help"},
      {"click": "Keyboard shortcuts…"},
      {"screenshot": "opened.png"},
      {"click": "shortcut_search"},
      {"key": "U"}, {"key": "N"}, {"key": "D"}, {"key": "O"},
      {"screenshot": "filtered.png"},)";

std::vector<std::string> labels(const Value& step) {
  std::vector<std::string> out;
  if (const Value* items = step.find("items"); items != nullptr && items->is_array())
    for (const Value& item : items->as_array())
      if (const Value* l = item.find("label"); l != nullptr && l->is_string()) out.emplace_back(l->as_string());
  return out;
}

std::string status_of(const Value& step) {
  const Value* state = step.find("state");
  const Value* status = state != nullptr ? state->find("status") : nullptr;
  return status != nullptr && status->is_string() ? std::string(status->as_string()) : std::string();
}

bool holds(const std::vector<std::string>& list, std::string_view label) {
  for (const std::string& l : list)
    if (l == label) return true;
  return false;
}

TEST(shortcut_editor, CapturedCtrlXRebindsUndoAndTheNextRunShowsIt) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  const fs::path out = sandbox.config().parent_path() / "out";
  fs::create_directories(out);
  auto child = quarn_test::spawn_with_script(std::string(R"({"max_frames": 40000, "steps": [)") + kOpenAndFilter + R"(
      {"click": "Undo.rebind"},
      {"wait_file": "capturing", "timeout_frames": 10000},
      {"wait_file": "pressed", "timeout_frames": 10000},
      {"screenshot": "rebound.png"}]})",
                                             out);
  ASSERT_TRUE(child.has_value());

  std::string window;
  ASSERT_TRUE(quarn_test::wait_until(
      [&] {
        window =
            capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child->pid()), "--name", "^Quarn$"});
        return !window.empty();
      },
      60s))
      << slurp(out / "state.json");
  window.resize(window.find('\n') == std::string::npos ? window.size() : window.find('\n'));
  const auto stop = [&] {
    child->signal(SIGTERM);
    (void)child->wait();
  };
  if (!quarn_test::release_step(out, "capturing", 90s)) {
    stop();
    FAIL() << "the script did not reach the capture; state: " << slurp(out / "state.json");
  }
  (void)capture({"xdotool", "windowactivate", "--sync", window});
  (void)capture({"xdotool", "key", "--clearmodifiers", "ctrl+x"});
  if (!quarn_test::release_step(out, "pressed", 90s)) {
    stop();
    FAIL() << "the program stopped answering; state: " << slurp(out / "state.json");
  }
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << slurp(out / "state.json");

  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value() && dump->is_array() && !dump->as_array().empty());
  EXPECT_EQ(status_of(dump->as_array().back()), "Rebound Undo");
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
  auto second = quarn_test::spawn_with_script(std::string(R"({"max_frames": 40000, "steps": [)") + kOpenAndFilter +
                                                  R"(
      {"screenshot": "listed.png"}]})",
                                              again);
  ASSERT_TRUE(second.has_value());
  auto ended = second->wait();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->code, 0) << slurp(again / "state.json");
  auto listed = quarn::core::json::parse_in_file_order(slurp(again / "state.json"));
  ASSERT_TRUE(listed.has_value() && listed->is_array() && !listed->as_array().empty());
  const auto items = labels(listed->as_array().back());
  EXPECT_TRUE(holds(items, "Undo.reset"));  // Undo differs from its factory binding
  EXPECT_TRUE(holds(items, "X"));
  EXPECT_FALSE(holds(items, "Redo.reset"));
}

}  // namespace
