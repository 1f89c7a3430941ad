// Closing the real program with unsaved changes under Xvfb with openbox: the Close
// button and the window manager's close (wmctrl) keep the window and ask; a save
// dialog the user cancels (a stand-in zenity on PATH) keeps the question open, and
// "Discard and quit" ends the program with status 0.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "quarn/core/document/project.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/core/settings/file_names.hpp"
#include "quarn/core/settings/paths.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn_test::capture;

using quarn_test::slurp;

// A file dialog stand-in: an open dialog answers `answer`, a save dialog is cancelled.
class StandInZenity {
 public:
  StandInZenity(const fs::path& dir, const fs::path& answer) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    fs::create_directories(dir);
    std::ofstream(dir / "zenity") << "#!/bin/sh\ncase \"$*\" in *--save*) exit 1;; esac\nprintf '%s\\n' '"
                                  << answer.string() << "'\n";
    fs::permissions(dir / "zenity", fs::perms::owner_all);
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  ~StandInZenity() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

const quarn::core::json::Value* step_state(const quarn::core::json::Value& dump, std::size_t i) {
  if (!dump.is_array() || dump.as_array().size() <= i) return nullptr;
  return dump.as_array()[i].find("state");
}

bool step_has_item(const quarn::core::json::Value& dump, std::size_t i, std::string_view label) {
  if (!dump.is_array() || dump.as_array().size() <= i) return false;
  const auto* items = dump.as_array()[i].find("items");
  if (items == nullptr || !items->is_array()) return false;
  for (const auto& item : items->as_array())
    if (const auto* l = item.find("label"); l && l->is_string() && l->as_string() == label) return true;
  return false;
}

void write_settings(const quarn_test::Sandbox& sandbox) {
  std::ofstream(sandbox.config() / "settings.json")
      << R"({"version": 1, "window": {"start_maximized": false, "custom_titlebar": true}})";
}

TEST(close_request, CloseButtonAsksACancelledSaveKeepsAskingAndDiscardEndsWithZero) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  write_settings(sandbox);
  const fs::path out = sandbox.config().parent_path() / "out";
  fs::create_directories(out);
  StandInZenity zenity(sandbox.config().parent_path() / "bin", "/nowhere");
  auto child = quarn_test::spawn_with_script(R"({"max_frames": 100000, "steps": [
      {"frame": 30, "key": "M"},
      {"click": "Close"},
      {"click": "Save and quit"},
      {"click": "Discard and quit"}]})",
                                             out);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << slurp(out / "state.json");

  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value()) << slurp(out / "state.json");
  ASSERT_EQ(dump->as_array().size(), 4u);
  ASSERT_NE(step_state(*dump, 0), nullptr);
  EXPECT_TRUE(step_state(*dump, 0)->find("dirty")->as_bool()) << "the marker is an edit";
  // The Close button asked instead of closing (its buttons were there to click), and
  // saved the layout first.
  EXPECT_TRUE(fs::exists(sandbox.config() / "layout.json"));
  // The save dialog was cancelled: still dirty, still asking.
  EXPECT_TRUE(step_state(*dump, 2)->find("dirty")->as_bool());
  EXPECT_TRUE(step_has_item(*dump, 2, "Save and quit"));
  EXPECT_TRUE(step_has_item(*dump, 2, "Discard and quit"));
}

// The mean brightness of the window's middle, where the dialog's backdrop darkens
// everything but the dialog itself.
double mean_level(const std::string& window) {
  std::string geometry = capture({"xdotool", "getwindowgeometry", "--shell", window});
  int x = 0, y = 0, w = 0, h = 0;
  for (std::size_t at = 0; at < geometry.size();) {
    const auto nl = geometry.find('\n', at);
    const std::string line = geometry.substr(at, nl - at);
    at = nl == std::string::npos ? geometry.size() : nl + 1;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const int v = std::atoi(line.c_str() + eq + 1);
    if (line.starts_with("X=")) x = v;
    if (line.starts_with("Y=")) y = v;
    if (line.starts_with("WIDTH=")) w = v;
    if (line.starts_with("HEIGHT=")) h = v;
  }
  // The title bar's strip: light text and buttons by day, dark under the backdrop.
  const std::string pixels = capture(
      {"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-video_size", std::to_string(w) + "x32",
       "-i", std::string(std::getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1",
       "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  if (pixels.empty()) return -1;
  double sum = 0;
  for (const char c : pixels) sum += double(std::uint8_t(c));
  return sum / double(pixels.size());
}

TEST(close_request, WindowManagersCloseKeepsADirtyProjectAndSavesLayoutAndSession) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  write_settings(sandbox);
  const fs::path root = sandbox.config().parent_path();
  const fs::path project_path = root / "projects" / "closing.quarn";
  fs::create_directories(project_path.parent_path());
  std::ofstream(project_path) << quarn::core::Project::create().to_json();
  StandInZenity zenity(root / "bin", project_path);
  const fs::path out = root / "out";
  fs::create_directories(out);
  // The last wait never ends by itself; the test stops the program.
  auto child = quarn_test::spawn_with_script(R"({"max_frames": 200000, "steps": [
      {"frame": 30, "key": "O", "mods": ["ctrl"]},
      {"wait_status": "Opened )" + project_path.string() +
                                                 R"(", "timeout_frames": 600},
      {"key": "M"},
      {"wait_status": "the test ends the program", "timeout_frames": 100000}]})",
                                             out);
  ASSERT_TRUE(child.has_value());
  std::string window;
  for (int i = 0; i < 600 && window.empty(); ++i) {
    window =
        capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child->pid()), "--name", "^Quarn$"});
    if (auto nl = window.find('\n'); nl != std::string::npos) window.resize(nl);
    if (window.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(window.empty());
  // The project is open once it is listed among the recent ones; the marker follows.
  const fs::path recents = sandbox.config() / "state" / "recents.json";
  for (int i = 0; i < 600 && slurp(recents).find(project_path.filename().string()) == std::string::npos; ++i)
    std::this_thread::sleep_for(100ms);
  ASSERT_NE(slurp(recents).find(project_path.filename().string()), std::string::npos) << "the project never opened";
  std::this_thread::sleep_for(2s);
  const double before = mean_level(window);
  const fs::path layout = sandbox.config() / "layout.json";
  const fs::path session =
      quarn::core::settings::sessions_dir() / (quarn::core::settings::session_key(project_path) + ".json");
  fs::remove(layout);
  fs::remove(session);

  (void)capture({"wmctrl", "-c", "Quarn"});
  for (int i = 0; i < 100 && !(fs::exists(layout) && fs::exists(session)); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fs::exists(layout));
  EXPECT_TRUE(fs::exists(session)) << session;
  std::this_thread::sleep_for(1s);
  auto running = child->try_wait();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value()) << "the program closed with unsaved changes";
  const double after = mean_level(window);
  EXPECT_LT(after, before * 0.6) << "the dialog's backdrop covers the window (" << before << " -> " << after << ")";

  // SIGTERM is one more close request that the dirty project refuses.
  child->kill();
}

}  // namespace
