// The real program under Xvfb, started on a media file made by ffmpeg: once the
// import is done the Preview pane shows the file's decoded picture, probed in the
// screenshot at the canvas the program logged for that frame.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/testing/media.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;

using quarn_test::slurp;

TEST(PreviewScreen, AnImportedFileShowsItsDecodedPicture) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json") << R"({"version": 1, "window": {"start_maximized": false}})";
  const fs::path out = sandbox.config().parent_path() / "out";
  fs::create_directories(out);
  const fs::path media = sandbox.config().parent_path() / "bars.mp4";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -pix_fmt yuv420p " + media.string())));
  auto child = quarn_test::spawn_with_script(
      R"js({"steps": [{"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 900},
                      {"frame": 120, "screenshot": "preview.png"}]})js",
      out, {media.string()});
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->code, 0);

  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_EQ(dump->as_array().size(), 2u);
  const auto& shot = dump->as_array()[1];
  EXPECT_EQ(shot.find("state")->find("clips")->number_as_f64(), 2.0);  // video and audio
  std::array<float, 4> canvas{};
  bool found = false;
  for (const auto& item : shot.find("items")->as_array()) {
    if (item.find("label")->as_string() != "clip_canvas_drag") continue;
    const auto& r = item.find("rect")->as_array();
    for (std::size_t i = 0; i < 4; ++i) canvas[i] = static_cast<float>(r[i].number_as_f64());
    found = true;
  }
  ASSERT_TRUE(found) << "no preview canvas drawn";

  const auto picture = quarn_test::load_png(out / "preview.png");
  ASSERT_TRUE(picture.has_value());
  const auto at = [&](float x, float y) { return picture->at(x, y); };

  // The 16:9 sequence fitted into the canvas; the clip fills it. The lowest part of
  // testsrc2's six colour bars is clear of its moving patterns at the start.
  const float cw = canvas[2] - canvas[0], ch = canvas[3] - canvas[1];
  const float iw = std::min(cw, ch * 16.0f / 9.0f), ih = iw * 9.0f / 16.0f;
  const float ix = canvas[0] + (cw - iw) / 2.0f, iy = canvas[1] + (ch - ih) / 2.0f;
  const std::array<std::array<int, 3>, 6> bars{
      {{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}}};
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const float x = ix + (static_cast<float>(i) + 0.5f) / 6.0f * iw, y = iy + 0.95f * ih;
    const auto seen = at(x, y);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(seen[c], bars[i][c], 40) << "bar " << i << " at (" << x << ", " << y << "), channel " << c;
    }
  }
}

}  // namespace
