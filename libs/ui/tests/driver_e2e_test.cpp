// The end-to-end driver against a small real program under X: a click by label, a
// screenshot showing the hover colour at the logged rectangle, and the state dump.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stb_image.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/display.hpp"
#include "quarn/ui/driver/driver.hpp"
#include "support/files.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;

// Checks the driver's script parser in-process, then the driver itself through a demo program run
// as a child. The parser tests pair scripts that must be refused with accepted ones whose fields
// are read back. The end-to-end tests compile only when QUARN_UI_DRIVER_DEMO is defined, and they
// need a display. There, run_demo writes the script into a test folder and hands both paths to the
// program; the tests then judge the run by its exit code and by the dump and screenshots left in
// that same folder.
TEST(DriverScript, RefusesBadScripts) {
  using quarn::ui::driver::parse_script;
  // One fault per script: unfinished JSON, steps that are no array, a step with a frame but no
  // action, an unknown key name, and a negative frame count.
  EXPECT_FALSE(parse_script("{").has_value());
  EXPECT_FALSE(parse_script(R"({"steps": 3})").has_value());
  EXPECT_FALSE(parse_script(R"({"steps": [{"frame": 1}]})").has_value());
  EXPECT_FALSE(parse_script(R"({"steps": [{"key": "NoSuchKey"}]})").has_value());
  EXPECT_FALSE(parse_script(R"({"steps": [{"click": "A", "frames": -1}]})").has_value());
  // A waited-for file lies in the output folder itself.
  EXPECT_FALSE(parse_script(R"({"steps": [{"wait_file": ""}]})").has_value());
  EXPECT_FALSE(parse_script(R"({"steps": [{"wait_file": "../done"}]})").has_value());
  const auto ok = parse_script(
      R"({"steps": [{"frame": 4, "key": "Z", "mods": ["ctrl"]}, {"wait_status": "x"}, {"wait_file": "done"}]})");
  // The checks below read through ok, so a refused script has to end the test here.
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->steps[0].frame, 4);
  // The script sets no bound for this wait, so 300 is the parser's default.
  EXPECT_EQ(ok->steps[1].frames, 300);
  const auto prefix = parse_script(R"({"steps": [{"wait_status_prefix": "Exported ", "timeout_frames": 9}]})");
  ASSERT_TRUE(prefix.has_value()) << prefix.error().message();
  EXPECT_EQ(prefix->steps[0].kind, quarn::ui::driver::StepKind::WaitStatusPrefix);
  // The trailing space survives: a prefix is kept exactly as written, not trimmed.
  EXPECT_EQ(prefix->steps[0].target, "Exported ");
  // A wait's timeout_frames lands in the same field that a gesture fills from "frames".
  EXPECT_EQ(prefix->steps[0].frames, 9);
  EXPECT_EQ(ok->steps[2].kind, quarn::ui::driver::StepKind::WaitFile);
  EXPECT_EQ(ok->steps[2].frames, 300);
  EXPECT_FALSE(ok->dock_stand_in);
}

TEST(DriverScript, FrameTimingStepsAndTheDockStandIn) {
  using quarn::ui::driver::parse_script;
  // The count must be a number: 0, -5 and 100001 fall outside the accepted range, while 250 below
  // is inside it. The dock flag takes a JSON boolean and nothing that merely resembles one, so 1
  // is refused as well as "yes".
  for (const char* bad : {
           R"({"steps": [{"time_frames": "many"}]})",
           R"({"steps": [{"time_frames": 0}]})",
           R"({"steps": [{"time_frames": -5}]})",
           R"({"steps": [{"time_frames": 100001}]})",
           R"({"dock_stand_in": "yes", "steps": []})",
           R"({"dock_stand_in": 1, "steps": []})",
       }) {
    EXPECT_FALSE(parse_script(bad).has_value()) << bad;
  }
  // The count is the step's own value; "frames" does not override it.
  const auto timed =
      parse_script(R"({"dock_stand_in": true, "steps": [{"time_frames": 250, "frame": 40, "frames": 3}]})");
  ASSERT_TRUE(timed.has_value()) << timed.error().message();
  EXPECT_TRUE(timed->dock_stand_in);
  ASSERT_EQ(timed->steps.size(), 1u);
  EXPECT_EQ(timed->steps[0].kind, quarn::ui::driver::StepKind::TimeFrames);
  EXPECT_EQ(timed->steps[0].frames, 250);
  // "frame" is independent of the count: 40 is kept beside the 250 frames to time.
  EXPECT_EQ(timed->steps[0].frame, 40);
  EXPECT_TRUE(timed->steps[0].target.empty());
}

TEST(DriverScript, PlaybackWaitsScrollsAndTimedAimedGestures) {
  using quarn::ui::driver::parse_script;
  using quarn::ui::driver::StepKind;
  // Playback waits refuse 0 and 3601 seconds. The rest guard where a flag may appear: "timed" is
  // refused on a click, and "paced" on a click or a file wait. Both must be booleans, and "from"
  // needs two numbers.
  for (const char* bad : {
           R"({"steps": [{"wait_playback_end": 0}]})",
           R"({"steps": [{"wait_playback_end": 3601}]})",
           R"({"steps": [{"wait_playback_end": "long"}]})",
           R"({"steps": [{"click": "Play", "timed": true}]})",
           R"({"steps": [{"drag": "timeline_view", "timed": "yes"}]})",
           R"({"steps": [{"drag": "timeline_view", "from": [1]}]})",
           R"({"steps": [{"scroll": "timeline_view", "from": ["a", 2]}]})",
           R"({"steps": [{"click": "Start Export", "paced": true}]})",
           R"({"steps": [{"wait_file": "done", "paced": true}]})",
           R"({"steps": [{"wait_status": "Exported", "paced": 1}]})",
       }) {
    EXPECT_FALSE(parse_script(bad).has_value()) << bad;
  }
  const auto ok = parse_script(R"({"steps": [{"wait_playback_end": 90},
      {"drag": "timeline_view", "from": [365, 68], "dx": 150, "timed": true, "frames": 300},
      {"scroll": "timeline_view", "dx": -1, "frames": 20, "mods": ["shift"]},
      {"wait_status_prefix": "Exported ", "paced": true}, {"wait_state": "dirty", "equals": false, "paced": false}]})");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  ASSERT_EQ(ok->steps.size(), 5u);
  EXPECT_TRUE(ok->steps[3].paced);
  EXPECT_FALSE(ok->steps[4].paced);
  EXPECT_FALSE(ok->steps[0].paced) << "playback's wait paces by its kind, not by the flag";
  EXPECT_EQ(ok->steps[0].kind, StepKind::WaitPlaybackEnd);
  // The 90 goes into seconds, not frames, so this wait is measured in time.
  EXPECT_EQ(ok->steps[0].seconds, 90.0);
  EXPECT_EQ(ok->steps[1].kind, StepKind::Drag);
  EXPECT_TRUE(ok->steps[1].timed);
  // An engaged optional is needed before the two coordinates are dereferenced below.
  ASSERT_TRUE(ok->steps[1].from.has_value());
  EXPECT_EQ((*ok->steps[1].from)[0], 365.0f);
  EXPECT_EQ((*ok->steps[1].from)[1], 68.0f);
  EXPECT_EQ(ok->steps[1].frames, 300);
  EXPECT_EQ(ok->steps[2].kind, StepKind::Scroll);
  EXPECT_FALSE(ok->steps[2].timed);
  // With no "from" in the script the optional stays empty, which keeps "no point given" distinct
  // from the point 0, 0.
  EXPECT_FALSE(ok->steps[2].from.has_value());
  EXPECT_EQ(ok->steps[2].dx, -1.0f);
  // "shift" sets the left-shift bit alone. Comparing with KMOD_SHIFT, which holds both the left
  // and right bits, would fail.
  EXPECT_EQ(ok->steps[2].mods, KMOD_LSHIFT);
}

TEST(DriverScript, ItemWaitsHoveredScreenshotsAndTheQuitAskedFor) {
  using quarn::ui::driver::parse_script;
  // An item label must be non-empty text. "hover" is refused on a click, and on a screenshot it
  // must also be non-empty text.
  for (const char* bad : {
           R"({"steps": [{"wait_item": ""}]})",
           R"({"steps": [{"wait_item": 4}]})",
           R"({"steps": [{"click": "A", "hover": "A"}]})",
           R"({"steps": [{"screenshot": "a.png", "hover": ""}]})",
           R"({"steps": [{"screenshot": "a.png", "hover": 1}]})",
           R"({"ends_in_quit": "yes", "steps": []})",
       }) {
    EXPECT_FALSE(parse_script(bad).has_value()) << bad;
  }
  const auto ok = parse_script(R"({"ends_in_quit": true, "steps": [
      {"wait_item": "Unsaved changes", "timeout_frames": 50},
      {"screenshot": "a.png", "hover": "Beta"},
      {"screenshot": "b.png"}]})");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_TRUE(ok->ends_in_quit);
  EXPECT_EQ(ok->steps[0].kind, quarn::ui::driver::StepKind::WaitItem);
  EXPECT_EQ(ok->steps[0].target, "Unsaved changes");
  EXPECT_EQ(ok->steps[0].frames, 50);
  EXPECT_EQ(ok->steps[1].hover, "Beta");
  // A missing hover reads back as an empty string, so empty means that no item is to be hovered.
  EXPECT_TRUE(ok->steps[2].hover.empty());
  // An empty step list is still a valid script, and the flag is false when left out.
  EXPECT_FALSE(parse_script(R"({"steps": []})")->ends_in_quit);
}

TEST(DriverScript, StateWaitsNameAFieldAndAPlainValue) {
  using quarn::ui::driver::parse_script;
  // A state path is dot-separated with no empty part, so a leading, trailing or doubled dot is
  // refused. "equals" must be there and be a plain value, not an array or object. A click takes
  // neither "equals" nor "when", and a screenshot's "when" needs its "equals".
  for (const char* bad : {
           R"({"steps": [{"wait_state": "undo_depth"}]})",
           R"({"steps": [{"wait_state": "", "equals": 1}]})",
           R"({"steps": [{"wait_state": "playback.", "equals": 1}]})",
           R"({"steps": [{"wait_state": ".playback", "equals": 1}]})",
           R"({"steps": [{"wait_state": "a..b", "equals": 1}]})",
           R"({"steps": [{"wait_state": 3, "equals": 1}]})",
           R"({"steps": [{"wait_state": "clips", "equals": [1]}]})",
           R"({"steps": [{"wait_state": "clips", "equals": {"a": 1}}]})",
           R"({"steps": [{"click": "Beta", "equals": 1}]})",
           R"({"steps": [{"screenshot": "a.png", "when": "clicks.Beta"}]})",
           R"({"steps": [{"screenshot": "a.png", "when": 3, "equals": 1}]})",
           R"({"steps": [{"click": "Beta", "when": "clicks.Beta", "equals": 1}]})",
       }) {
    EXPECT_FALSE(parse_script(bad).has_value()) << bad;
  }
  const auto ok = parse_script(R"({"steps": [
      {"wait_state": "playback.preview_current", "equals": true, "timeout_frames": 40},
      {"wait_state": "undo_depth", "equals": 2},
      {"wait_state": "caption_words.0", "equals": "Ready"},
      {"screenshot": "a.png", "when": "playback.preview_current", "equals": true, "timeout_frames": 30}]})");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->steps[0].kind, quarn::ui::driver::StepKind::WaitState);
  EXPECT_EQ(ok->steps[0].target, "playback.preview_current");
  EXPECT_EQ(ok->steps[0].frames, 40);
  ASSERT_TRUE(ok->steps[0].equals.has_value());
  // The expected value keeps its JSON type: a boolean here, then a number and a string in the next
  // steps.
  EXPECT_TRUE(ok->steps[0].equals->as_bool());
  EXPECT_EQ(ok->steps[1].equals->number_as_f64(), 2.0);
  EXPECT_EQ(ok->steps[1].frames, 300) << "a wait's own bound";
  EXPECT_EQ(ok->steps[2].equals->as_string(), "Ready");
  EXPECT_EQ(ok->steps[3].kind, quarn::ui::driver::StepKind::Screenshot);
  EXPECT_EQ(ok->steps[3].target, "a.png");
  EXPECT_EQ(ok->steps[3].when, "playback.preview_current");
  // For a screenshot with "when", timeout_frames bounds the wait for that condition.
  EXPECT_EQ(ok->steps[3].frames, 30);
}

#ifdef QUARN_UI_DRIVER_DEMO
struct DemoRun {
  // Stays -1 when the program could not be run, so such a run matches neither the 0 nor the 1 that
  // the tests expect.
  int code = -1;
  fs::path dir;
};

// The name selects the output folder, and the callers below all pass different names so that their
// files stay apart.
DemoRun run_demo(const char* name, const std::string& script) {
  DemoRun r{-1, quarn::ui::fixtures::made_test_folder(name)};
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before the program starts reading it.
  std::ofstream(r.dir / "script.json") << script;
  quarn::platform::Command cmd{QUARN_UI_DRIVER_DEMO};
  cmd.arg((r.dir / "script.json").string()).arg(r.dir.string());
  auto status = quarn::platform::run(cmd);
  if (status) r.code = status->code;
  return r;
}

TEST(DriverEndToEnd, ClickByLabelScreenshotAndDump) {
  QUARN_NEEDS_DISPLAY();
  // The order matters: the click comes first, and the waits then prove its effect before the
  // screenshots. The counter is matched against both 1.0 and 1, so numbers compare by value and
  // not by spelling.
  const DemoRun result = run_demo("driver_click", R"({"max_frames": 400, "steps": [
      {"frame": 5, "click": "Beta"},
      {"wait_state": "clicks.Beta", "equals": 1.0, "timeout_frames": 60},
      {"wait_status_prefix": "Clicked B", "timeout_frames": 60},
      {"wait_status": "Clicked Beta", "timeout_frames": 60},
      {"wait_item": "Clicked Beta", "timeout_frames": 60},
      {"drop": "/tmp/dropped.mov"},
      {"wait_state": "drops.0", "equals": "/tmp/dropped.mov", "timeout_frames": 60},
      {"screenshot": "when.png", "when": "clicks.Beta", "equals": 1, "timeout_frames": 60},
      {"frame": 30, "screenshot": "after.png", "hover": "Beta"}]})");
  ASSERT_EQ(result.code, 0);

  const std::string text = quarn::ui::fixtures::read_file(result.dir / "state.json");
  auto dump = quarn::core::json::parse_in_file_order(text);
  ASSERT_TRUE(dump.has_value()) << text;
  const auto& steps = dump->as_array();
  // The script has nine steps and the dump one entry for each, so the last entry describes the
  // state at the final screenshot.
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_TRUE(fs::exists(result.dir / "when.png"));
  const auto& last = steps.back();
  const auto* clicks = last.find("state")->find("clicks");
  EXPECT_EQ(clicks->find("Beta")->as_unsigned(), 1u);
  EXPECT_EQ(clicks->find("Alpha")->as_unsigned(), 0u);
  // The click's own entry already counts the click, so a step's state is recorded after the step
  // has taken effect.
  EXPECT_EQ(steps[0].find("state")->find("clicks")->find("Beta")->as_unsigned(), 1u);
  ASSERT_FALSE(last.find("state")->find("drops")->as_array().empty());
  EXPECT_EQ(last.find("state")->find("drops")->as_array()[0].as_string(), "/tmp/dropped.mov");

  // Points into the parsed dump, which must therefore outlive it. It stays null if no item carries
  // the label.
  const quarn::core::json::Value* beta = nullptr;
  for (const auto& item : last.find("items")->as_array()) {
    if (item.find("label")->as_string() == "Beta") beta = &item;
  }
  ASSERT_NE(beta, nullptr);
  // The rectangle holds two corners, left, top, right, bottom, not a corner and a size; the height
  // is therefore y1 - y0.
  const auto& rect = beta->find("rect")->as_array();
  const int x0 = static_cast<int>(rect[0].number_as_f64()), y0 = static_cast<int>(rect[1].number_as_f64());
  const int x1 = static_cast<int>(rect[2].number_as_f64()), y1 = static_cast<int>(rect[3].number_as_f64());

  int w = 0, h = 0, n = 0;
  // Asking for 4 channels makes stb_image return four bytes per pixel whatever the file stores,
  // and the lookup below relies on that stride. n receives the file's own channel count.
  unsigned char* px = stbi_load((result.dir / "after.png").c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  // Rows are stored one after another: with w = 100, the pixel x = 3, y = 2 starts at byte (200 +
  // 3) * 4 = 812.
  auto at = [&](int x, int y) { return px + (static_cast<std::size_t>(y) * w + x) * 4; };
  // Near a corner of the button, clear of its label: the hover colour (0, 204, 0).
  const unsigned char* inside = at(x0 + 4, y0 + 4);
  EXPECT_EQ(inside[0], 0);
  EXPECT_EQ(inside[1], 204);
  EXPECT_EQ(inside[2], 0);
  // The other button keeps its plain colour.
  const unsigned char* other = at(x0 + 4, y0 - (y1 - y0) + 0);
  // The sample lies one button height above Beta's top edge: with y0 = 60 and y1 = 90 it is row
  // 30. Red is enough to tell the colours apart, since the hover colour has 0 there.
  EXPECT_EQ(other[0], 204);
  (void)x1;
  // The sampled pointers refer into this buffer, so it is freed after the last comparison.
  stbi_image_free(px);
}

// Exit code 1 means the program ran and reported the failure itself; a program that never ran
// would leave -1. The 20-frame bounds keep the unmet waits short.
TEST(DriverEndToEnd, MissingItemAndUnmetWaitFailBounded) {
  QUARN_NEEDS_DISPLAY();
  EXPECT_EQ(run_demo("driver_missing", R"({"steps": [{"frame": 3, "click": "Gamma"}]})").code, 1);
  const DemoRun wait = run_demo("driver_wait", R"({"steps": [{"wait_status": "Never", "timeout_frames": 20}]})");
  EXPECT_EQ(wait.code, 1);
  // The dump is written even when a step fails.
  EXPECT_TRUE(fs::exists(wait.dir / "state.json"));
  EXPECT_EQ(run_demo("driver_wait_file", R"({"steps": [{"wait_file": "never", "timeout_frames": 20}]})").code, 1);
  EXPECT_EQ(run_demo("driver_wait_item", R"({"steps": [{"wait_item": "Gamma", "timeout_frames": 20}]})").code, 1);
  // A field that never takes the value, and one that is not in the state at all.
  EXPECT_EQ(
      run_demo("driver_wait_state", R"({"steps": [{"wait_state": "clicks.Beta", "equals": 1, "timeout_frames": 20}]})")
          .code,
      1);
  // Nothing was dropped, so index 0 lies past the end of an empty list; the wait must time out
  // like any unmet one.
  EXPECT_EQ(run_demo("driver_wait_index",
                     R"({"steps": [{"wait_state": "drops.0", "equals": "/tmp/x", "timeout_frames": 20}]})")
                .code,
            1);
  EXPECT_EQ(
      run_demo("driver_shot_when",
               R"({"steps": [{"screenshot": "x.png", "when": "clicks.Beta", "equals": 1, "timeout_frames": 20}]})")
          .code,
      1);
  // A missing field must not count as zero: Gamma has no counter, so waiting for 0 still fails.
  EXPECT_EQ(
      run_demo("driver_wait_field", R"({"steps": [{"wait_state": "clicks.Gamma", "equals": 0, "timeout_frames": 20}]})")
          .code,
      1);
  // A screenshot whose hover item does not exist fails the run instead of being taken without the
  // hover.
  EXPECT_EQ(run_demo("driver_hover", R"({"steps": [{"frame": 3, "screenshot": "x.png", "hover": "Gamma"}]})").code, 1);
}
#endif

}  // namespace
