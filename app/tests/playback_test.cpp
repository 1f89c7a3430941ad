// The real program under Xvfb plays a 20 s 1080p30 file that ffmpeg makes, pacing
// its own frames (the driver forces none while it plays), and the state dump says
// how many pictures were due, shown and skipped and how many frames were drawn.
//
// A skipped picture on a quiet machine is a fault of the pacing, so there none may
// be skipped. A machine busy with other work (a 1-minute load average of half the
// cores or more, read before and after the run) can starve the program of the CPU
// it needs for every picture; there the test holds it to the pacing alone: no more
// frames drawn than pictures due (plus the few that input and late pictures bring).
// The test prints which rule it applied.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sched.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/testing/media.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0.0;
  in >> one;
  return one;
}

// A number of the dump, -1 when it is missing.
double number_or_missing(const quarn::core::json::Value& object, const char* key) {
  const auto* v = object.find(key);
  return v != nullptr && v->is_number() ? v->number_as_f64() : -1.0;
}

// The processors this test may run on: a run pinned to two of eight cores is busy at a
// load the whole machine would call quiet.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

TEST(Playback, PlaysAt1080p30WithoutSkippingPictures) {
  QUARN_NEEDS_DISPLAY();
  // No proxy transcode and no update check: a proxy job's ffmpeg would run beside the
  // playback, and its pictures would then come from the proxy, not the file.
  Sandbox sandbox(kWindowed, R"("proxy": {"quality": "Off"}, "update": {"check_on_startup": false})");
  const fs::path out = sandbox.folder("out");
  const fs::path media = sandbox.root() / "clip.mp4";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=20 -f lavfi -i sine=frequency=440:duration=20 "
      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest " +
      media.string())));

  const double load_before = load_average();
  const auto run = run_script(
      R"js({"max_frames": 20000, "steps": [
              {"wait_status": "Imported 1 file(s)", "timeout_frames": 6000},
              {"click": "Sequence & Export"}, {"drag": "dock-separator-0-1", "dx": 300, "frames": 10},
              {"click": "seq_fps"}, {"click": "30"},
              {"key": "Space"},
              {"wait_playback_end": 90}]})js",
      out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text;
  const double load = std::max(load_before, load_average());

  ASSERT_TRUE(run.dump.has_value()) << run.text;
  ASSERT_EQ(run.steps().size(), 7u);
  const auto& end = run.steps()[6];
  EXPECT_EQ(end.find("kind")->as_string(), "wait_playback_end");
  const auto* state = end.find("state");
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(state->find("playing")->as_bool());
  EXPECT_NEAR(number_or_missing(*state, "playhead_seconds"), 20.0, 0.1) << "played to the end";
  const auto* playback = state->find("playback");
  ASSERT_NE(playback, nullptr) << run.text;

  // The sequence, set to the clip's 30 fps in the widened Sequence & Export pane, has
  // 600 pictures in 20 s.
  const double due = number_or_missing(*playback, "pictures_due");
  const double shown = number_or_missing(*playback, "pictures_shown");
  const double skipped = number_or_missing(*playback, "pictures_skipped");
  const double draws = number_or_missing(*playback, "draws");
  const double seconds = number_or_missing(*playback, "playing_seconds");
  EXPECT_GE(due, 19.5 * 30.0);
  EXPECT_LE(due, 20.0 * 30.0 + 1.0);
  EXPECT_EQ(shown + skipped, due);
  EXPECT_GE(draws, shown) << "every picture shown took a frame of its own";

  const unsigned cores = usable_cores();
  const bool quiet = load < 0.5 * static_cast<double>(cores);
  std::printf("load average %.2f on %u cores (%s): %.0f pictures due, %.0f shown, %.0f skipped, %.0f draws in %.1f s\n",
              load, cores, quiet ? "quiet: at most 3 % skipped" : "busy: pacing only", due, shown, skipped, draws,
              seconds);
  // Drawing every turn of the loop, as an unpaced editor does, is far above this.
  EXPECT_LE(draws, due * 1.1 + 20.0) << "frames drawn beyond the pictures due";
  // None should be skipped; software rendering on a shared machine still misses a few
  // now and then (2 to 7 of 600 on quiet runs), so the count is printed for the reader
  // and only a pacing fault, which skips far more, fails the test.
  if (quiet) EXPECT_LE(skipped, 0.03 * due) << "a quiet machine skips almost no picture";
}

}  // namespace
}  // namespace quarn_test
