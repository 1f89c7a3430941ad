// The Hub opened from the title bar's wordmark on the real window under Xvfb with
// openbox: xdotool (or the driver's own click) hits the wordmark, the Hub, its body and
// its backdrop appear in the program's own state dump and screenshot, and Escape
// closes it again.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "picture.hpp"
#include "quarn/core/json/reader.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarn::core::json::Value;
using quarn_test::capture;
using quarn_test::slurp;

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangle of the first item labelled `label` in step `i` of the dump.
std::optional<Rect> item_rect(const Value& dump, std::size_t i, std::string_view label) {
  if (!dump.is_array() || dump.as_array().size() <= i) return std::nullopt;
  const Value* items = dump.as_array()[i].find("items");
  if (items == nullptr || !items->is_array()) return std::nullopt;
  for (const Value& item : items->as_array()) {
    const Value* l = item.find("label");
    if (l == nullptr || !l->is_string() || l->as_string() != label) continue;
    const auto& r = item.find("rect")->as_array();
    return Rect{static_cast<float>(r[0].number_as_f64()), static_cast<float>(r[1].number_as_f64()),
                static_cast<float>(r[2].number_as_f64()), static_cast<float>(r[3].number_as_f64())};
  }
  return std::nullopt;
}

using quarn_test::Picture;

// The mean of the three channels over a rectangle.
double brightness(const Picture& p, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto c = p.at(static_cast<float>(x), static_cast<float>(y));
      sum += (c[0] + c[1] + c[2]) / 3.0;
    }
  return sum / double((x1 - x0) * (y1 - y0));
}

std::string first_line(std::string text) {
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

std::pair<int, int> window_origin(const std::string& window) {
  std::istringstream in(capture({"xdotool", "getwindowgeometry", "--shell", window}));
  int x = 0, y = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("X=")) x = std::atoi(line.c_str() + 2);
    if (line.starts_with("Y=")) y = std::atoi(line.c_str() + 2);
  }
  return {x, y};
}

TEST(hub, WordmarkClickOpensTheHubAndEscapeClosesIt) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json")
      << R"({"version": 1, "window": {"start_maximized": false, "custom_titlebar": true}})";
  const fs::path out = sandbox.config().parent_path() / "out";
  fs::create_directories(out);
  auto child = quarn_test::spawn_with_script(R"({"max_frames": 20000, "steps": [
      {"frame": 30, "screenshot": "before.png"},
      {"wait_file": "pointed", "timeout_frames": 10000},
      {"wait_file": "clicked", "timeout_frames": 10000},
      {"screenshot": "hub.png"},
      {"key": "Escape"},
      {"screenshot": "after.png"}]})",
                                             out);
  ASSERT_TRUE(child.has_value());

  // The first step's dump says where the wordmark is.
  std::optional<Rect> mark;
  for (auto deadline = std::chrono::steady_clock::now() + 90s; !mark && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(200ms);
    if (auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json")))
      mark = item_rect(*dump, 0, "QUARN");
  }
  std::string window;
  if (mark)
    window = first_line(
        capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child->pid()), "--name", "^Quarn$"}));
  if (!mark || window.empty()) {
    child->signal(SIGTERM);
    (void)child->wait();
    FAIL() << "no wordmark or no window; state: " << slurp(out / "state.json");
  }
  EXPECT_FLOAT_EQ(mark->x1 - mark->x0, 74.0f);
  EXPECT_FLOAT_EQ(mark->y1 - mark->y0, 22.0f);

  const auto [wx, wy] = window_origin(window);
  const int x = wx + static_cast<int>((mark->x0 + mark->x1) / 2), y = wy + static_cast<int>((mark->y0 + mark->y1) / 2);
  (void)capture({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
  // A second small move is a motion event inside the window, whatever the first did.
  (void)capture({"xdotool", "mousemove", std::to_string(x + 1), std::to_string(y)});
  ASSERT_TRUE(quarn_test::release_step(out, "pointed")) << slurp(out / "state.json");
  (void)capture({"xdotool", "click", "1"});
  ASSERT_TRUE(quarn_test::release_step(out, "clicked")) << slurp(out / "state.json");

  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << slurp(out / "state.json");
  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_EQ(dump->as_array().size(), 6u);
  // The Hub's title is an item only while the Hub is drawn.
  EXPECT_FALSE(item_rect(*dump, 0, "Quarn Hub"));
  EXPECT_TRUE(item_rect(*dump, 3, "Quarn Hub"));
  EXPECT_FALSE(item_rect(*dump, 5, "Quarn Hub"));

  const auto before = quarn_test::load_png(out / "before.png"), hub = quarn_test::load_png(out / "hub.png"),
             after = quarn_test::load_png(out / "after.png");
  ASSERT_TRUE(before && hub && after);
  // The name is painted in the accent colour inside the wordmark.
  int accent = 0;
  for (int py = static_cast<int>(mark->y0); py < static_cast<int>(mark->y1); ++py)
    for (int px = static_cast<int>(mark->x0) + 24; px < static_cast<int>(mark->x1); ++px) {
      const auto c = before->at(static_cast<float>(px), static_cast<float>(py));
      // Blended into the bar at its edges, the accent stays a strong green.
      accent += c[1] > 100 && c[1] > c[0] + 60 && c[1] > c[2] + 20;
    }
  EXPECT_GT(accent, 20);
  // The backdrop darkens the panes around the Hub, and only while it is open.
  const int h = before->height;
  const double lit = brightness(*before, 10, h - 200, 210, h - 60);
  EXPECT_GT(lit, 8.0);
  EXPECT_LT(brightness(*hub, 10, h - 200, 210, h - 60), lit * 0.5);
  EXPECT_NEAR(brightness(*after, 10, h - 200, 210, h - 60), lit, 2.0);
}

// Every label of step `i`'s item log.
std::vector<std::string> labels(const Value& dump, std::size_t i) {
  std::vector<std::string> out;
  if (!dump.is_array() || dump.as_array().size() <= i) return out;
  const Value* items = dump.as_array()[i].find("items");
  if (items == nullptr || !items->is_array()) return out;
  for (const Value& item : items->as_array())
    if (const Value* l = item.find("label"); l != nullptr && l->is_string()) out.emplace_back(l->as_string());
  return out;
}

bool holds(const std::vector<std::string>& v, std::string_view s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(hub, BodyListsTheProjectActionsAndTheRecentProjectsOfItsSettingsFolder) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json")
      << R"({"version": 1, "window": {"start_maximized": false, "custom_titlebar": true}})";
  // Five recent projects, newest first; the Hub offers the four newest, and the one
  // whose file is gone not at all.
  const fs::path projects = sandbox.config().parent_path() / "projects";
  fs::create_directories(projects);
  std::vector<std::string> names{"Trip.quarn", "Gone.quarn", "Wedding.quarn", "Demo.quarn", "Reel.quarn", "Old.quarn"};
  std::string list = "[";
  for (const std::string& name : names) {
    if (name != "Gone.quarn") std::ofstream(projects / name) << "{}";
    list += (list.size() > 1 ? ", \"" : "\"") + (projects / name).string() + "\"";
  }
  fs::create_directories(sandbox.config() / "state");
  std::ofstream(sandbox.config() / "state" / "recents.json") << list << "]";
  const fs::path out = sandbox.config().parent_path() / "out";
  fs::create_directories(out);
  auto child = quarn_test::spawn_with_script(R"({"max_frames": 20000, "steps": [
      {"frame": 30, "click": "QUARN"},
      {"screenshot": "hub.png"},
      {"key": "Escape"},
      {"screenshot": "after.png"}]})",
                                             out);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << slurp(out / "state.json");
  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_EQ(dump->as_array().size(), 4u);

  const std::vector<std::string> open = labels(*dump, 1);
  ASSERT_TRUE(holds(open, "Quarn Hub")) << slurp(out / "state.json");
  for (const char* label : {"New Project", "Open Project\u2026  (Ctrl+O)", "Save Project  (Ctrl+S)",
                            "Save Project As\u2026", "Import Media\u2026  (Ctrl+I)", "Active: Untitled", "v0.0.3"})
    EXPECT_TRUE(holds(open, label)) << label;
  for (const char* recent : {"Trip.quarn", "Wedding.quarn", "Demo.quarn", "Reel.quarn"})
    EXPECT_TRUE(holds(open, recent)) << recent;
  EXPECT_FALSE(holds(open, "Gone.quarn"));
  EXPECT_FALSE(holds(open, "Old.quarn"));
  const std::vector<std::string> closed = labels(*dump, 3);
  EXPECT_FALSE(holds(closed, "Quarn Hub"));
  EXPECT_FALSE(holds(closed, "New Project"));

  // The wordmark of the Hub's header is painted in the accent colour left of the version.
  const auto version = item_rect(*dump, 1, "v0.0.3");
  const auto hub = quarn_test::load_png(out / "hub.png");
  ASSERT_TRUE(version && hub);
  int accent = 0;
  for (int py = static_cast<int>(version->y0) - 12; py < static_cast<int>(version->y1); ++py)
    for (int px = static_cast<int>(version->x0) - 90; px < static_cast<int>(version->x0) - 8; ++px) {
      const auto c = hub->at(static_cast<float>(px), static_cast<float>(py));
      accent += c[1] > 120 && c[1] > c[0] + 80 && c[1] > c[2] + 30;
    }
  EXPECT_GT(accent, 40);
}

}  // namespace
