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

namespace quarn_test {
namespace {

// The mean of the three channels over a rectangle.
double mean_brightness(const Picture& p, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto c = p.at(static_cast<float>(x), static_cast<float>(y));
      sum += (c[0] + c[1] + c[2]) / 3.0;
    }
  return sum / double((x1 - x0) * (y1 - y0));
}

constexpr std::string_view kMaxFrames = R"("max_frames": 20000, )";

// Once a click opened the Hub: its screenshot when it has been placed, then Escape and
// the screenshot once it has gone.
std::string hub_shots_and_escape() {
  return R"({"wait_item": "Quarn Hub"}, )" + std::string(kSettled) +
         R"({"screenshot": "hub.png"}, {"key": "Escape"}, )" + std::string(kSettled) + R"({"screenshot": "after.png"})";
}

TEST(hub, WordmarkClickOpensTheHubAndEscapeClosesIt) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kOwnTitleBar);
  const fs::path out = sandbox.folder("out");
  auto child = spawn_with_script(script(std::string(kSettled) + R"({"screenshot": "before.png"},
                                        {"wait_file": "pointed", "timeout_frames": 10000},
                                        {"wait_file": "clicked", "timeout_frames": 10000}, )" +
                                            hub_shots_and_escape(),
                                        kMaxFrames),
                                 out);
  ASSERT_TRUE(child.has_value());

  // The screenshot's dump says where the wordmark is.
  std::optional<Rect> mark;
  (void)dump_shows(
      out, [&](const Value& dump) { return (mark = item_rect(dump, 1, "QUARN")).has_value(); }, 90s);
  const std::string window = mark ? program_window(child->pid()) : "";
  if (!mark || window.empty()) {
    stop_program(*child);
    FAIL() << "no wordmark or no window; state: " << slurp(out / "state.json");
  }
  EXPECT_FLOAT_EQ(mark->x1 - mark->x0, 74.0f);
  EXPECT_FLOAT_EQ(mark->y1 - mark->y0, 22.0f);

  const auto origin = window_geometry(window);
  const int x = origin.x + static_cast<int>(mark->cx()), y = origin.y + static_cast<int>(mark->cy());
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  // A second small move is a motion event inside the window, whatever the first did.
  xdotool({"mousemove", std::to_string(x + 1), std::to_string(y)});
  ASSERT_TRUE(release_step(out, "pointed")) << slurp(out / "state.json");
  xdotool({"click", "1"});
  ASSERT_TRUE(release_step(out, "clicked")) << slurp(out / "state.json");

  const auto run = finish_script(*child, out);
  EXPECT_EQ(run.code, 0) << run.text;
  ASSERT_TRUE(run.dump.has_value());
  ASSERT_EQ(run.steps().size(), 10u);
  // The Hub's title is an item only while the Hub is drawn.
  EXPECT_FALSE(item_rect(*run.dump, 1, "Quarn Hub"));
  EXPECT_TRUE(item_rect(*run.dump, 6, "Quarn Hub"));
  EXPECT_FALSE(item_rect(*run.dump, 9, "Quarn Hub"));

  const auto before = load_png(out / "before.png"), hub = load_png(out / "hub.png"),
             after = load_png(out / "after.png");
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
  const double lit = mean_brightness(*before, 10, h - 200, 210, h - 60);
  EXPECT_GT(lit, 8.0);
  EXPECT_LT(mean_brightness(*hub, 10, h - 200, 210, h - 60), lit * 0.5);
  EXPECT_NEAR(mean_brightness(*after, 10, h - 200, 210, h - 60), lit, 2.0);
}

TEST(hub, BodyListsTheProjectActionsAndTheRecentProjectsOfItsSettingsFolder) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kOwnTitleBar);
  // Five recent projects, newest first; the Hub offers the four newest, and the one
  // whose file is gone not at all.
  sandbox.write_recents({"Trip.quarn", "Gone.quarn", "Wedding.quarn", "Demo.quarn", "Reel.quarn", "Old.quarn"},
                        {"Gone.quarn"});
  const fs::path out = sandbox.folder("out");
  const auto run =
      run_script(script(std::string(kSettled) + R"({"click": "QUARN"}, )" + hub_shots_and_escape(), kMaxFrames), out);
  EXPECT_EQ(run.code, 0) << run.text;
  ASSERT_TRUE(run.dump.has_value());
  ASSERT_EQ(run.steps().size(), 8u);

  const auto& open = run.steps()[4];
  ASSERT_TRUE(has_item(open, "Quarn Hub")) << run.text;
  for (const char* label : {"New Project", "Open Project\u2026  (Ctrl+O)", "Save Project  (Ctrl+S)",
                            "Save Project As\u2026", "Import Media\u2026  (Ctrl+I)", "Active: Untitled", "v0.0.3"})
    EXPECT_TRUE(has_item(open, label)) << label;
  for (const char* recent : {"Trip.quarn", "Wedding.quarn", "Demo.quarn", "Reel.quarn"})
    EXPECT_TRUE(has_item(open, recent)) << recent;
  EXPECT_FALSE(has_item(open, "Gone.quarn"));
  EXPECT_FALSE(has_item(open, "Old.quarn"));
  const auto& closed = run.steps()[7];
  EXPECT_FALSE(has_item(closed, "Quarn Hub"));
  EXPECT_FALSE(has_item(closed, "New Project"));

  // The wordmark of the Hub's header is painted in the accent colour left of the version.
  const auto version = item_rect(*run.dump, 4, "v0.0.3");
  const auto hub = load_png(out / "hub.png");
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
}  // namespace quarn_test
