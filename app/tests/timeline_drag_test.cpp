// The real program under Xvfb with openbox: a clip of a generated video, imported
// from the command line, is dragged along the timeline with xdotool (press, moves in
// steps, release) and put back with Ctrl+Z. The driver script dumps the state at
// each stage and screenshots show the clip's fill where the dump says it is.
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "picture.hpp"
#include "quarn/core/json/reader.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = quarn::core::json;
using namespace std::chrono_literals;
using quarn_test::capture;

using quarn_test::slurp;

std::string first_line(std::string text) {
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

// The driver's dump once it holds at least `steps` steps; none when it does not
// come within the time.
std::optional<json::Value> dump_with(const fs::path& file, std::size_t steps, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto dump = json::parse_in_file_order(slurp(file));
        dump && dump->is_array() && dump->as_array().size() >= steps)
      return std::move(*dump);
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

float number(const json::Value& object, const char* key) {
  return static_cast<float>(object.find(key)->number_as_f64());
}

struct ClipState {
  std::string id;
  std::uint64_t track = 0;
  float start = 0, seconds = 0;
};

struct Stage {
  std::uint64_t undo_depth = 0;
  std::vector<ClipState> clips;
};

Stage stage_of(const json::Value& step) {
  const json::Value& state = *step.find("state");
  Stage s;
  s.undo_depth = static_cast<std::uint64_t>(state.find("undo_depth")->number_as_f64());
  for (const json::Value& c : state.find("timeline")->find("clips")->as_array()) {
    s.clips.push_back({std::string(c.find("id")->as_string()),
                       static_cast<std::uint64_t>(c.find("track")->number_as_f64()), number(c, "start_seconds"),
                       number(c, "seconds")});
  }
  return s;
}

using quarn_test::Picture;

// An empty picture when the file cannot be read, which the size checks then refuse.
Picture load(const fs::path& p) { return quarn_test::load_png(p).value_or(Picture{}); }

bool near(std::array<int, 3> a, std::array<int, 3> b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > 3) return false;
  }
  return true;
}

// The fill of a selected video clip on the timeline.
constexpr std::array<int, 3> kSelectedVideoFill{80, 130, 210};

class Running {
 public:
  explicit Running(quarn::platform::Child child) : child_(std::move(child)) {}
  ~Running() {
    if (!waited_) {
      // SIGKILL: a quit request would only open the unsaved-changes dialog.
      child_.signal(SIGKILL);
      (void)child_.wait();
    }
  }
  int pid() const { return child_.pid(); }
  int wait() {
    waited_ = true;
    auto status = child_.wait();
    return status ? status->code : -1;
  }

 private:
  quarn::platform::Child child_;
  bool waited_ = false;
};

TEST(TimelineDrag, ClipDraggedWithThePointerMovesAndOneUndoPutsItBack) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json") << R"({"version": 1, "window": {"start_maximized": false}})";
  const fs::path root = sandbox.config().parent_path();
  const fs::path media = root / "bars.mp4";
  ASSERT_EQ(capture({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=160x120:rate=25:duration=4", "-pix_fmt", "yuv420p", media.string()}),
            "");
  ASSERT_TRUE(fs::exists(media));
  const fs::path out = root / "out";
  fs::create_directories(out);
  // The drag: ten moves of the pointer, 150 px to the right in all.
  constexpr int kSteps = 10;
  constexpr float kDx = 150.0f;
  std::ofstream(out / "script.json") << R"js({"max_frames": 1000000, "steps": [
      {"wait_status": "Imported 1 file(s)", "timeout_frames": 6000},
      {"screenshot": "before.png"},
      )js" + quarn_test::drag_steps("drag", kSteps) +
                                            R"js({"wait_file": "dragged", "timeout_frames": 100000},
      {"screenshot": "dragged.png"},
      {"wait_file": "ctrl-down", "timeout_frames": 100000},
      {"wait_file": "z", "timeout_frames": 100000},
      {"wait_file": "undone", "timeout_frames": 100000},
      {"screenshot": "undone.png"}]})js";
  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.args = {media.string()};
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  ::setenv("QUARN_UI_SCRIPT", (out / "script.json").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT_OUT", out.c_str(), 1);
  auto spawned = quarn::platform::spawn(command);
  ::unsetenv("QUARN_UI_SCRIPT");
  ::unsetenv("QUARN_UI_SCRIPT_OUT");
  ASSERT_TRUE(spawned.has_value());
  Running quarn(std::move(*spawned));

  const auto before_dump = dump_with(out / "state.json", 2, 180s);
  ASSERT_TRUE(before_dump.has_value()) << "the import did not finish: " << slurp(out / "state.json");
  const json::Value& shown = before_dump->as_array()[1];
  const Stage before = stage_of(shown);
  // The video clip on the first lane and its linked audio partner on the second.
  ASSERT_EQ(before.clips.size(), 2u) << slurp(out / "state.json");
  ASSERT_EQ(before.clips[0].track, 0u);
  ASSERT_EQ(before.clips[1].track, 1u);
  const ClipState clip = before.clips[0];
  const json::Value& tl = *shown.find("state")->find("timeline");
  const auto& rect = tl.find("rect")->as_array();
  const float left = static_cast<float>(rect[0].number_as_f64()), top = static_cast<float>(rect[1].number_as_f64());
  const float pps = number(tl, "pixels_per_second"), track_height = number(tl, "track_height");
  const float lanes_left = left + number(tl, "header_width") - number(tl, "scroll_x");
  const float lane_y = top + number(tl, "ruler_height") - number(tl, "scroll_y") +
                       static_cast<float>(clip.track) * (track_height + 4.0f) + track_height * 0.5f;
  const float x0 = lanes_left + clip.start * pps, width = clip.seconds * pps;
  ASSERT_GT(width, 200.0f) << "the clip is too narrow to grab and probe";
  ASSERT_LT(x0 + width + 160.0f, static_cast<float>(rect[2].number_as_f64())) << "no room to drag it right";

  const std::string window =
      first_line(capture({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(quarn.pid())}));
  ASSERT_FALSE(window.empty());
  (void)capture({"xdotool", "windowactivate", "--sync", window});
  // Grabbed a third of the way in, clear of the trim zones.
  const float grab_x = x0 + width / 3.0f;
  ASSERT_TRUE(quarn_test::drag_in_window(out, "drag", window, grab_x, lane_y, grab_x + kDx, lane_y, kSteps))
      << slurp(out / "state.json");
  ASSERT_TRUE(quarn_test::release_step(out, "dragged")) << slurp(out / "state.json");
  // Ctrl held over several frames, as a hand holds it: the keyboard map reads the
  // modifiers held at the end of the frame.
  (void)capture({"xdotool", "keydown", "ctrl"});
  ASSERT_TRUE(quarn_test::release_step(out, "ctrl-down")) << slurp(out / "state.json");
  (void)capture({"xdotool", "key", "z"});
  ASSERT_TRUE(quarn_test::release_step(out, "z")) << slurp(out / "state.json");
  (void)capture({"xdotool", "keyup", "ctrl"});
  std::ofstream(out / "undone") << "";
  ASSERT_EQ(quarn.wait(), 0) << "the script did not finish: " << slurp(out / "state.json");

  const auto dump = json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  const std::size_t drag_steps = kSteps + 2;
  ASSERT_EQ(dump->as_array().size(), 8u + drag_steps);
  const Stage dragged = stage_of(dump->as_array()[3 + drag_steps]);
  const Stage undone = stage_of(dump->as_array()[7 + drag_steps]);

  // Moved by the drag on their own lanes, the partner along, as one undo step.
  ASSERT_EQ(dragged.clips.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(dragged.clips[i].id, before.clips[i].id);
    EXPECT_EQ(dragged.clips[i].track, before.clips[i].track);
    EXPECT_NEAR(dragged.clips[i].start, before.clips[i].start + kDx / pps, 1.5f / pps) << before.clips[i].id;
  }
  EXPECT_EQ(dragged.clips[1].start, dragged.clips[0].start);
  EXPECT_EQ(dragged.undo_depth, before.undo_depth + 1);
  // Ctrl+Z takes that one step back.
  ASSERT_EQ(undone.clips.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(undone.clips[i].start, before.clips[i].start) << before.clips[i].id;
    EXPECT_EQ(undone.clips[i].track, before.clips[i].track);
  }
  EXPECT_EQ(undone.undo_depth, before.undo_depth);

  // On screen: the selected clip's fill where only the moved clip lies (right of the
  // old end) and not where only the old one lay, and the other way round after undo.
  const float moved = dragged.clips[0].start * pps - clip.start * pps;
  const float only_new = x0 + width + moved * 0.5f, only_old = x0 + moved * 0.5f;
  const Picture before_shot = load(out / "before.png");
  const Picture dragged_shot = load(out / "dragged.png");
  const Picture undone_shot = load(out / "undone.png");
  for (const Picture* p : {&before_shot, &dragged_shot, &undone_shot}) {
    ASSERT_GT(p->width, static_cast<int>(only_new));
    ASSERT_GT(p->height, static_cast<int>(lane_y));
  }
  const auto seen = [](const Picture& p, float x, float y) {
    const auto c = p.at(x, y);
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  };
  // The clip's body shows its filmstrip over the fill, so a place counts as covered
  // when it no longer shows the empty lane that lay there before the drag.
  const std::array<int, 3> empty_lane = before_shot.at(only_new, lane_y);
  EXPECT_FALSE(near(empty_lane, kSelectedVideoFill)) << seen(before_shot, only_new, lane_y);
  EXPECT_FALSE(near(dragged_shot.at(only_new, lane_y), empty_lane)) << seen(dragged_shot, only_new, lane_y);
  EXPECT_TRUE(near(dragged_shot.at(only_old, lane_y), empty_lane)) << seen(dragged_shot, only_old, lane_y);
  EXPECT_FALSE(near(undone_shot.at(only_old, lane_y), empty_lane)) << seen(undone_shot, only_old, lane_y);
  EXPECT_TRUE(near(undone_shot.at(only_new, lane_y), empty_lane)) << seen(undone_shot, only_new, lane_y);
}

}  // namespace
