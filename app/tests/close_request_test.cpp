// Closing the real program with unsaved changes under Xvfb with openbox: the Close
// button and the window manager's close (wmctrl) keep the window and ask; a save
// dialog the user cancels (a stand-in zenity on PATH) keeps the question open, and
// "Discard and quit" ends the program with status 0, which the driver keeps for a
// program that quit. A termination signal asks nothing: the work is kept for the next
// start, which offers it back.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

#include "quarn/core/document/project.hpp"
#include "quarn/core/document/project_load.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/paths.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

// An open dialog answers `answer`, a save dialog is cancelled.
struct CancelledSave : StandInZenity {
  CancelledSave(const fs::path& dir, const fs::path& answer) : StandInZenity(dir, answer, true) {}
};

// The driver ends a run whose steps ran out with the program still running with
// this status (kScriptOutlivedStatus), so a status of 0 says the program quit.
constexpr int kScriptOutlived = 3;

// The script's steps and their dumps once the program has ended.
quarn::core::json::Value finished_dump(const fs::path& out) {
  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  EXPECT_TRUE(dump.has_value()) << slurp(out / "state.json");
  return dump ? std::move(*dump) : quarn::core::json::Value{};
}

// The script asks the program to quit at its end; a button that does not quit leaves
// the driver's own status.
struct CloseCase {
  const char* last_click;
  int status;
  friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.last_click; }
};

class close_request_button : public ::testing::TestWithParam<CloseCase> {};

TEST_P(close_request_button, CloseButtonAsksACancelledSaveKeepsAskingAndOnlyDiscardQuits) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kOwnTitleBar);
  const fs::path out = sandbox.folder("out");
  CancelledSave zenity(sandbox.root() / "bin", "/nowhere");
  auto child =
      spawn_with_script(R"({"max_frames": 100000, "ends_in_quit": true, "steps": [)" + std::string(kSettled) + R"(
      {"key": "M"},
      {"click": "Close"},
      {"wait_item": "Unsaved changes", "timeout_frames": 600},
      {"click": "Save and quit"},
      {"click": ")" + std::string(GetParam().last_click) +
                            R"("}]})",
                        out);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, GetParam().status) << slurp(out / "state.json");

  const auto dump = finished_dump(out);
  ASSERT_EQ(dump.as_array().size(), 6u);
  ASSERT_NE(step_state(dump, 1), nullptr);
  EXPECT_TRUE(step_state(dump, 1)->find("dirty")->as_bool()) << "the marker is an edit";
  // The Close button asked instead of closing, and saved the layout first.
  EXPECT_TRUE(has_item(dump, 3, "Save and quit"));
  EXPECT_TRUE(has_item(dump, 3, "Discard and quit"));
  EXPECT_TRUE(fs::exists(sandbox.config() / "layout.json"));
  // The save dialog was cancelled: still dirty, still asking.
  EXPECT_TRUE(step_state(dump, 4)->find("dirty")->as_bool());
  EXPECT_TRUE(has_item(dump, 4, "Unsaved changes"));
  EXPECT_TRUE(has_item(dump, 4, "Save and quit"));
  EXPECT_TRUE(has_item(dump, 4, "Discard and quit"));
}

INSTANTIATE_TEST_SUITE_P(close_request, close_request_button,
                         ::testing::Values(CloseCase{"Discard and quit", 0}, CloseCase{"Cancel", kScriptOutlived}),
                         [](const auto& info) { return info.param.status == 0 ? "Discard" : "Cancel"; });

// A termination signal (a logout, a shutdown, `kill`, Ctrl+C in the terminal) waits
// for no answer, since a SIGKILL follows it: the program keeps the unsaved work as its
// recovery snapshot and ends, and the next start offers the work back.
class close_request_signal : public ::testing::TestWithParam<int> {};

TEST_P(close_request_signal, KeepsTheUnsavedWorkAndTheNextStartOffersItBack) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kOwnTitleBar);
  const fs::path recovery = sandbox.config() / "state" / "recovery";
  const fs::path out = sandbox.folder("out");
  auto child = spawn_with_script(R"({"max_frames": 1000000, "steps": [)" + std::string(kSettled) + R"(
      {"key": "M"},
      {"wait_file": "never", "timeout_frames": 100000}]})",
                                 out);
  ASSERT_TRUE(child.has_value());
  const auto marked = [](const Value& dump) {
    return step_state(dump, 1) != nullptr && step_state(dump, 1)->find("dirty")->as_bool();
  };
  ASSERT_TRUE(dump_shows(out, marked, 120s, 20ms)) << slurp(out / "state.json");
  // Too early for the periodic snapshot: whatever is kept, the signal kept.
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(recovery, ec) || ec);

  child->signal(GetParam());
  // A program that asks instead of ending never ends; the wait only stops waiting.
  std::optional<quarn::platform::ExitStatus> ended;
  (void)wait_until(
      [&] {
        auto status = child->try_wait();
        if (status && *status) ended = **status;
        return ended.has_value();
      },
      60s, 10ms);
  if (!ended) child->kill();
  ASSERT_TRUE(ended.has_value()) << "still running a minute after " << strsignal(GetParam());
  EXPECT_EQ(ended->signal, 0) << "ended by the signal itself, not by the program";

  // The snapshot holds the marker that made the project dirty.
  std::vector<fs::path> snapshots;
  for (const auto& e : fs::directory_iterator(recovery, ec))
    if (e.path().native().ends_with(".quarn.autosave")) snapshots.push_back(e.path());
  ASSERT_EQ(snapshots.size(), 1u);
  auto kept = quarn::core::Project::from_json_str(slurp(snapshots.front()));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->sequences.at(0).markers.size(), 1u);
  EXPECT_TRUE(fs::exists(sandbox.config() / "layout.json"));

  const fs::path again = sandbox.folder("again");
  auto next = spawn_with_script(R"({"max_frames": 100000, "steps": [
      {"wait_item": "Recover", "timeout_frames": 3000}, )" +
                                    std::string(kSettled) + R"(
      {"click": "Recover"},
      {"wait_status_prefix": "Recovered unsaved work", "timeout_frames": 600}]})",
                                again);
  ASSERT_TRUE(next.has_value());
  ASSERT_TRUE(next->wait().has_value());
  const auto dump = finished_dump(again);
  ASSERT_EQ(dump.as_array().size(), 4u) << slurp(again / "state.json");
  EXPECT_TRUE(has_item(dump, 0, "Discard"));
  EXPECT_TRUE(step_state(dump, 3)->find("dirty")->as_bool()) << "the recovered work is still unsaved";
}

INSTANTIATE_TEST_SUITE_P(close_request, close_request_signal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// The mean brightness of the window's middle, where the dialog's backdrop darkens
// everything but the dialog itself.
double mean_level(const std::string& window) {
  const auto g = window_geometry(window);
  // The title bar's strip: light text and buttons by day, dark under the backdrop.
  const std::string pixels = grab_screen(g.x, g.y, g.width, 32, "gray");
  if (pixels.empty()) return -1;
  double sum = 0;
  for (const char c : pixels) sum += double(std::uint8_t(c));
  return sum / double(pixels.size());
}

TEST(close_request, WindowManagersCloseKeepsADirtyProjectAsksAndSavesLayoutAndSession) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kOwnTitleBar);
  const fs::path root = sandbox.root();
  const fs::path project_path = root / "projects" / "closing.quarn";
  fs::create_directories(project_path.parent_path());
  std::ofstream(project_path) << quarn::core::Project::create().to_json();
  CancelledSave zenity(root / "bin", project_path);
  const fs::path out = sandbox.folder("out");
  // The test closes the window through the window manager once the marker is drawn,
  // and lets the script discard the changes once it has looked.
  auto child = spawn_with_script(R"({"max_frames": 200000, "ends_in_quit": true, "steps": [)" + std::string(kSettled) +
                                     R"(
      {"key": "O", "mods": ["ctrl"]},
      {"wait_status": "Opened )" + project_path.string() +
                                     R"(", "timeout_frames": 600},
      {"key": "M"},
      {"wait_file": "drawn", "timeout_frames": 100000},
      {"wait_item": "Unsaved changes", "timeout_frames": 100000},
      {"wait_file": "checked", "timeout_frames": 100000},
      {"click": "Discard and quit"}]})",
                                 out);
  ASSERT_TRUE(child.has_value());
  const std::string window = program_window(child->pid(), 60s);
  ASSERT_FALSE(window.empty());
  // The marker has been drawn once a frame after it has.
  ASSERT_TRUE(release_step(out, "drawn", 120s)) << "the project never opened: " << slurp(out / "state.json");
  const double before = mean_level(window);
  const fs::path layout = sandbox.config() / "layout.json";
  const fs::path session =
      quarn::core::settings::sessions_dir() / (quarn::core::settings::session_key(project_path) + ".json");
  fs::remove(layout);
  fs::remove(session);

  (void)capture({"wmctrl", "-c", "Quarn"});
  EXPECT_TRUE(wait_until([&] { return fs::exists(layout) && fs::exists(session); }, 10s)) << session;
  // The question is on screen: its title is drawn and its backdrop darkens the window.
  const auto asked = [](const Value& dump) {
    return has_item(dump, 5, "Unsaved changes") && has_item(dump, 5, "Discard and quit");
  };
  ASSERT_TRUE(dump_shows(out, asked, 30s, 20ms)) << "no question: " << slurp(out / "state.json");
  double after = -1;
  EXPECT_TRUE(wait_until([&] { return (after = mean_level(window)) < before * 0.6; }, 10s, 100ms))
      << "the dialog's backdrop covers the window (" << before << " -> " << after << ")";
  auto running = child->try_wait();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value()) << "the program closed with unsaved changes";

  // "Discard and quit" ends the program itself, with status 0.
  std::ofstream(out / "checked") << "";
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << slurp(out / "state.json");
}

}  // namespace
}  // namespace quarn_test
