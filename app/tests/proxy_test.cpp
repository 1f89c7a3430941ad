// The real program under Xvfb with 360p proxies in 15-second chunks, started on a
// 40 s 1080p file: playing it builds the first chunk in the cache folder, the preview
// then reads it and shows the same bars as from the original, and no ffmpeg the
// program started is left once it has exited.
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "picture.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/testing/media.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

bool first_chunk_in(const fs::path& cache) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(cache, ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with("-p360g10c15-c0d1.mov")) return true;
  }
  return false;
}

// testsrc2's six colour bars along the bottom of the picture the step's preview shows.
std::array<std::array<int, 3>, 6> bars_in(const Picture& picture, const quarn::core::json::Value& step) {
  const auto canvas = item_rect(step, "clip_canvas_drag").value_or(Rect{});
  return bars_seen(picture, frame_in(canvas));
}

TEST(ProxyScreen, PlayingBuildsTheFirstChunkWhichThePreviewThenShows) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox(kWindowed, R"("proxy": {"quality": "Low", "chunk_secs": 15})");
  const fs::path root = sandbox.root();
  const fs::path out = sandbox.folder("out"), cache = root / "cache";
  const fs::path media = root / "bars-1080p.mp4";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i testsrc2=size=1920x1080:rate=10:duration=40 -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p " +
      media.string())));
  // Played until the first chunk is made, then run back at eight times the speed to
  // the start, where the shuttle stops by itself, so that both pictures show the first
  // frame: testsrc2's patterns move across the bars. Steps of ten frames would not do:
  // they step the sequence's frames, sixtieths of a second, and a loaded machine plays
  // on for many seconds before the chunk is made.
  // The proxy's picture is taken once the preview reads the finished first chunk.
  auto child = spawn_with_script(script(imported(3000) + preview_shot("original.png") + R"js({"key": "Space"},
             {"wait_file": "chunk-ready", "timeout_frames": 100000},
             {"key": "J"}, {"key": "J"}, {"key": "J"}, {"key": "J"},
             {"wait_state": "playhead_seconds", "equals": 0, "timeout_frames": 30000},
             {"wait_state": "playing", "equals": false, "timeout_frames": 300},
             {"wait_status_prefix": "Proxy: ", "timeout_frames": 3000},
             {"wait_state": "proxies.0.active_chunk", "equals": 0, "timeout_frames": 3000},
             {"wait_state": "proxies.0.active_finished", "equals": true, "timeout_frames": 3000}, )js" +
                                            preview_shot("proxy.png"),
                                        R"("max_frames": 100000, )"),
                                 out, {media.string()});
  ASSERT_TRUE(child.has_value());
  std::set<int> seen;
  const bool made = wait_until(
      [&] {
        for (const int p : child_pids(child->pid(), "ffmpeg")) seen.insert(p);
        return first_chunk_in(cache);
      },
      120s);
  EXPECT_TRUE(made) << "no first chunk in " << cache;
  std::ofstream(out / "chunk-ready") << "";
  // Later chunks go on being made while the program runs.
  (void)wait_until(
      [&] {
        for (const int p : child_pids(child->pid(), "ffmpeg")) seen.insert(p);
        return fs::exists(out / "chunk-ready.seen");
      },
      60s);
  const auto run = finish_script(*child, out);
  ASSERT_EQ(run.code, 0) << run.text;
  EXPECT_FALSE(seen.empty()) << "no ffmpeg child was seen";
  // Its children are killed as the program ends; a loaded machine may take a while
  // to run their ends, the strip's low-priority ffmpeg last.
  for (const int p : seen)
    EXPECT_TRUE(wait_until([&] { return process_ended(p); }, 30s)) << "ffmpeg " << p << " outlived the program";

  ASSERT_TRUE(run.dump.has_value());
  const auto steps = run.steps();
  ASSERT_EQ(steps.size(), 16u);
  const auto& shot = steps.back();
  const auto& proxies = shot.find("state")->find("proxies")->as_array();
  ASSERT_EQ(proxies.size(), 1u);
  EXPECT_EQ(proxies[0].find("file")->as_string(), media.string());
  EXPECT_GE(proxies[0].find("ready_chunks")->number_as_f64(), 1.0);
  // Stopped back at the start, the preview reads the first chunk.
  EXPECT_EQ(shot.find("state")->find("playhead_seconds")->number_as_f64(), 0.0);
  EXPECT_EQ(proxies[0].find("active_chunk")->number_as_f64(), 0.0) << run.text;
  EXPECT_TRUE(proxies[0].find("active_finished")->as_bool());

  const auto original = load_png(out / "original.png");
  const auto proxied = load_png(out / "proxy.png");
  ASSERT_TRUE(original.has_value());
  ASSERT_TRUE(proxied.has_value());
  const auto before = bars_in(*original, steps[2]);
  const auto after = bars_in(*proxied, shot);
  for (std::size_t i = 0; i < before.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(after[i][c], before[i][c], 16) << "bar " << i << ", channel " << c;
}

}  // namespace
}  // namespace quarn_test
