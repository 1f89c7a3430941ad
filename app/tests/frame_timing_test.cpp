// The real program under Xvfb timing its own frames on a script's request: the
// editor as it starts, and the same editor with one plain window in the dock's place.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "quarn/core/json/reader.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

// Runs the program on `script` in a sandbox of its own.
ScriptRun run_timed(const std::string& script) {
  Sandbox sandbox(kWindowed);
  return run_script(script, sandbox.folder("out"));
}

TEST(FrameTiming, TimesWholeFramesWithAndWithoutTheDock) {
  QUARN_NEEDS_DISPLAY();
  struct Case {
    bool stand_in;
    int frames;
  };
  for (const Case c : {Case{false, 12}, Case{true, 7}}) {
    SCOPED_TRACE(c.stand_in ? "dock stand-in" : "dock");
    // A key once the start is over: a timed step follows a step that settles. (A key
    // needs no pointer, which other windows on the display may be using.) The timing's
    // "frame" is a count the test checks, not a wait: the timed frames come after it.
    const std::string script = std::string(R"({"max_frames": 1500, "dock_stand_in": )") +
                               (c.stand_in ? "true" : "false") + R"(, "steps": [)" + std::string(kSettled) +
                               R"({"key": "Escape"}, {"time_frames": )" + std::to_string(c.frames) +
                               R"(, "frame": 30}]})";
    const auto run = run_timed(script);
    ASSERT_EQ(run.code, 0) << run.text;
    ASSERT_TRUE(run.dump.has_value()) << run.text;
    ASSERT_EQ(run.steps().size(), 3u);
    EXPECT_EQ(run.steps()[1].find("frame_times_ms"), nullptr) << "only the timing step carries times";
    const auto& step = run.steps()[2];
    EXPECT_EQ(step.find("kind")->as_string(), "time_frames");
    EXPECT_GE(step.find("frame")->number_as_f64(), 30 + c.frames - 1);

    const auto* times = step.find("frame_times_ms");
    ASSERT_NE(times, nullptr);
    ASSERT_EQ(times->as_array().size(), static_cast<std::size_t>(c.frames));
    for (const auto& t : times->as_array()) {
      const double ms = t.number_as_f64();
      EXPECT_TRUE(std::isfinite(ms) && ms > 0.0 && ms < 60000.0) << ms;
    }
    const auto& drawable = step.find("drawable")->as_array();
    ASSERT_EQ(drawable.size(), 2u);
    EXPECT_EQ(drawable[0].number_as_f64(), 1440.0);
    EXPECT_EQ(drawable[1].number_as_f64(), 900.0);
    EXPECT_FALSE(step.find("gl_renderer")->as_string().empty());

    // Only the dock and its panes give way: the title bar, the menus and the status
    // bar are drawn either way.
    std::set<std::string> labels;
    for (const auto& item : step.find("items")->as_array()) labels.emplace(item.find("label")->as_string());
    for (const char* kept : {"quarn-titlebar-drag", "Close", "File", "Help", "status_text"})
      EXPECT_TRUE(labels.contains(kept)) << kept;
    for (const char* docked : {"Timeline", "Media Bin", "Preview", "Sequence & Export", "dock-separator-0-0"})
      EXPECT_EQ(labels.contains(docked), !c.stand_in) << docked;
  }
}

TEST(FrameTiming, RefusesAScriptWithABadStandInSwitch) {
  QUARN_NEEDS_DISPLAY();
  const auto run = run_timed(R"({"dock_stand_in": "yes", "steps": [{"time_frames": 5}]})");
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.text.empty()) << "a refused script runs no step";
}

}  // namespace
}  // namespace quarn_test
