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
#include "quarn/testing/media.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

struct Stage {
  std::uint64_t undo_depth = 0;
  std::vector<DumpedClip> clips;
};

Stage stage_of(const json::Value& step) { return {static_cast<std::uint64_t>(undo_depth(step)), dumped_clips(step)}; }

// An empty picture when the file cannot be read, which the size checks then refuse.
Picture load(const fs::path& p) { return load_png(p).value_or(Picture{}); }

// Two colours that differ by no more than the screenshot's rounding.
bool lane_colour(std::array<int, 3> a, std::array<int, 3> b) { return near_colour(a, b, 3); }

// The fill of a selected video clip on the timeline.
constexpr std::array<int, 3> kSelectedVideoFill{80, 130, 210};

class KilledAtEnd {
 public:
  explicit KilledAtEnd(quarn::platform::Child child) : child_(std::move(child)) {}
  ~KilledAtEnd() {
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
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kWindowed);
  const fs::path root = sandbox.root();
  const fs::path media = root / "bars.mp4";
  auto made = quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=4 -pix_fmt yuv420p " + media.string()));
  ASSERT_TRUE(made.has_value()) << made.error().message();
  const fs::path out = sandbox.folder("out");
  // The drag: ten moves of the pointer, 150 px to the right in all.
  constexpr int kSteps = 10;
  constexpr float kDx = 150.0f;
  const std::string script = R"js({"max_frames": 1000000, "steps": [
      {"wait_status": "Imported 1 file(s)", "timeout_frames": 6000},
      {"screenshot": "before.png"},
      )js" + drag_steps("drag", kSteps) +
                             R"js({"wait_file": "dragged", "timeout_frames": 100000},
      {"screenshot": "dragged.png"},
      {"wait_file": "ctrl-down", "timeout_frames": 100000},
      {"wait_file": "z", "timeout_frames": 100000},
      {"wait_file": "undone", "timeout_frames": 100000},
      {"screenshot": "undone.png"}]})js";
  auto spawned = spawn_with_script(script, out, {media.string()});
  ASSERT_TRUE(spawned.has_value());
  KilledAtEnd quarn(std::move(*spawned));

  const auto before_dump = dump_with_steps(out, 2, 180s);
  ASSERT_TRUE(before_dump.has_value()) << "the import did not finish: " << slurp(out / "state.json");
  const json::Value& shown = before_dump->as_array()[1];
  const Stage before = stage_of(shown);
  // The video clip on the first lane and its linked audio partner on the second.
  ASSERT_EQ(before.clips.size(), 2u) << slurp(out / "state.json");
  ASSERT_EQ(before.clips[0].track, 0u);
  ASSERT_EQ(before.clips[1].track, 1u);
  const DumpedClip clip = before.clips[0];
  const Timeline tl = timeline_of(shown);
  const float pps = tl.pixels_per_second;
  const float lane_y = tl.lane_top(static_cast<float>(clip.track)) + tl.track_height * 0.5f;
  const float x0 = tl.x_of(static_cast<float>(clip.start)), width = static_cast<float>(clip.seconds) * pps;
  ASSERT_GT(width, 200.0f) << "the clip is too narrow to grab and probe";
  ASSERT_LT(x0 + width + 160.0f, tl.rect.x1) << "no room to drag it right";

  const std::string window = find_window({"--onlyvisible", "--pid", std::to_string(quarn.pid())}, 0s);
  ASSERT_FALSE(window.empty());
  (void)capture({"xdotool", "windowactivate", "--sync", window});
  // Grabbed a third of the way in, clear of the trim zones.
  const float grab_x = x0 + width / 3.0f;
  ASSERT_TRUE(drag_in_window(out, "drag", window, grab_x, lane_y, grab_x + kDx, lane_y, kSteps))
      << slurp(out / "state.json");
  ASSERT_TRUE(release_step(out, "dragged")) << slurp(out / "state.json");
  // Ctrl held over several frames, as a hand holds it: the keyboard map reads the
  // modifiers held at the end of the frame.
  (void)capture({"xdotool", "keydown", "ctrl"});
  ASSERT_TRUE(release_step(out, "ctrl-down")) << slurp(out / "state.json");
  (void)capture({"xdotool", "key", "z"});
  ASSERT_TRUE(release_step(out, "z")) << slurp(out / "state.json");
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
    EXPECT_NEAR(dragged.clips[i].start, before.clips[i].start + kDx / pps, 1.5 / pps) << before.clips[i].id;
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
  const float moved = static_cast<float>(dragged.clips[0].start - clip.start) * pps;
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
  EXPECT_FALSE(lane_colour(empty_lane, kSelectedVideoFill)) << seen(before_shot, only_new, lane_y);
  EXPECT_FALSE(lane_colour(dragged_shot.at(only_new, lane_y), empty_lane)) << seen(dragged_shot, only_new, lane_y);
  EXPECT_TRUE(lane_colour(dragged_shot.at(only_old, lane_y), empty_lane)) << seen(dragged_shot, only_old, lane_y);
  EXPECT_FALSE(lane_colour(undone_shot.at(only_old, lane_y), empty_lane)) << seen(undone_shot, only_old, lane_y);
  EXPECT_TRUE(lane_colour(undone_shot.at(only_new, lane_y), empty_lane)) << seen(undone_shot, only_new, lane_y);
}

}  // namespace
}  // namespace quarn_test
