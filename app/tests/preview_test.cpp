// The real program under Xvfb, started on a media file made by ffmpeg: once the
// import is done the Preview pane shows the file's decoded picture, probed in the
// screenshot at the canvas the program logged for that frame. Then a project holding
// a title, the Star art and a PNG still over a clip, opened through Ctrl+O and a
// stand-in zenity: each overlay's fill shows inside its rectangle, the video outside.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture.hpp"
#include "quarn/core/document/project.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/testing/media.hpp"
#include "run_quarn.hpp"

namespace {

namespace fs = std::filesystem;

using quarn_test::slurp;

// The canvas rectangle logged for the last screenshot, and the sequence's picture in it.
struct Canvas {
  float x = 0, y = 0, w = 0, h = 0;
  // A point given in fractions of the 16:9 picture.
  std::array<float, 2> at(float fx, float fy) const { return {x + fx * w, y + fy * h}; }
};

std::optional<Canvas> picture_rect(const quarn::core::json::Value& shot) {
  for (const auto& item : shot.find("items")->as_array()) {
    if (item.find("label")->as_string() != "clip_canvas_drag") continue;
    const auto& r = item.find("rect")->as_array();
    const float x0 = float(r[0].number_as_f64()), y0 = float(r[1].number_as_f64());
    const float cw = float(r[2].number_as_f64()) - x0, ch = float(r[3].number_as_f64()) - y0;
    const float iw = std::min(cw, ch * 16.0f / 9.0f), ih = iw * 9.0f / 16.0f;
    return Canvas{x0 + (cw - iw) / 2.0f, y0 + (ch - ih) / 2.0f, iw, ih};
  }
  return std::nullopt;
}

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

TEST(PreviewScreen, TitlesArtAndStillsShowOverTheVideo) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  namespace core = quarn::core;
  using core::Time;
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json") << R"({"version": 1, "window": {"start_maximized": false}})";
  const fs::path base = sandbox.config().parent_path();
  const fs::path out = base / "out";
  fs::create_directories(out);
  fs::create_directories(base / "bin");
  const fs::path media = base / "bars.mp4", still = base / "still.png", project_file = base / "overlays.quarn";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i testsrc2=size=640x360:rate=30:duration=4 -pix_fmt yuv420p " + media.string())));
  ASSERT_TRUE(quarn::test::make_media(
      quarn::test::split_args("-f lavfi -i color=c=0x1E90C8:size=64x64 -frames:v 1 " + still.string())));

  core::Project project = core::Project::create();
  core::MediaItem video;
  video.id = "m1";
  video.file_path = media.string();
  video.duration = Time::create(4, 1);
  video.has_video = true;
  project.media_bin.insert(video);
  core::MediaItem picture;
  picture.id = "m2";
  picture.file_path = still.string();
  picture.kind = core::MediaKind::Still;
  picture.has_video = true;
  project.media_bin.insert(picture);
  const Time len = Time::create(4, 1);
  // The title's top-left at (0.05, 0.05), the star centred at (0.75, 0.3), the still
  // centred at (0.25, 0.55), all above the bars of the picture's lowest part.
  core::Title title{"QUARN"};
  title.font_size = 200;
  title.color = {255, 128, 0, 255};
  title.anchor = core::Anchor::TopLeft;
  core::Clip title_clip = core::Clip::generated("t", core::TitleContent{title, len}, Time::ZERO);
  title_clip.transform = core::Animatable<core::Transform>::constant({{-0.45f, -0.45f}, {1, 1}, 0, 1});
  core::Clip star = core::Clip::generated(
      "a", core::ArtContent{{"art-star-p3jd", core::Anchor::Center, core::Rgba8{200, 0, 255, 255}}, len}, Time::ZERO);
  star.transform = core::Animatable<core::Transform>::constant({{0.25f, -0.2f}, {1, 1}, 0, 1});
  core::Clip still_clip = core::Clip::generated("s", core::StillContent{{"m2", core::Anchor::Center}, len}, Time::ZERO);
  still_clip.transform = core::Animatable<core::Transform>::constant({{-0.25f, 0.05f}, {3, 3}, 0, 1});
  core::Sequence& seq = project.sequences.at(0);
  seq.tracks.clear();
  const std::vector<core::Clip> layers{title_clip, star, still_clip,
                                       core::Clip::create("v", "m1", Time::ZERO, len, Time::ZERO)};
  for (std::size_t i = 0; i < layers.size(); ++i) {
    core::Track track = core::Track::create("v" + std::to_string(i), core::TrackKind::Video);
    track.clips = core::CowVec<core::Clip>({layers[i]});
    seq.tracks.push_back(std::move(track));
  }
  std::ofstream(project_file) << project.to_json();
  std::ofstream(base / "bin" / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << project_file.string() << "'\n";
  fs::permissions(base / "bin" / "zenity", fs::perms::owner_all);

  const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((base / "bin").string() + ":" + path_before).c_str(), 1);
  auto child = quarn_test::spawn_with_script(
      R"js({"steps": [{"frame": 20, "key": "O", "mods": ["ctrl"]},
                      {"frame": 21, "wait_status_prefix": "Opened", "timeout_frames": 900},
                      {"frame": 150, "screenshot": "overlays.png"}]})js",
      out);
  ::setenv("PATH", path_before.c_str(), 1);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->code, 0);

  auto dump = quarn::core::json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  const auto canvas = picture_rect(dump->as_array().back());
  ASSERT_TRUE(canvas.has_value()) << "no preview canvas drawn";
  const auto shot = quarn_test::load_png(out / "overlays.png");
  ASSERT_TRUE(shot.has_value());
  const auto near = [](std::array<int, 3> seen, std::array<int, 3> want, int tolerance) {
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(seen[c] - want[c]) > tolerance) return false;
    return true;
  };
  const auto seen = [&](float fx, float fy) {
    const auto p = canvas->at(fx, fy);
    const auto px = shot->at(p[0], p[1]);
    return std::array<int, 3>{int(px[0]), int(px[1]), int(px[2])};
  };
  // The title's letters somewhere in its rectangle, in its fill colour.
  std::size_t lit = 0;
  for (float fy = 0.06f; fy < 0.2f; fy += 0.005f)
    for (float fx = 0.06f; fx < 0.4f; fx += 0.005f) lit += near(seen(fx, fy), {255, 128, 0}, 40);
  EXPECT_GT(lit, 40u) << "no title pixels in its rectangle";
  // The star's centre and the still's, in their colours.
  EXPECT_TRUE(near(seen(0.75f, 0.3f), {200, 0, 255}, 40)) << "the star at its centre";
  EXPECT_TRUE(near(seen(0.25f, 0.55f), {0x1E, 0x90, 0xC8}, 40)) << "the still at its centre";
  // Outside them, the video: testsrc2's lowest bars.
  const std::array<std::array<int, 3>, 6> bars{
      {{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}}};
  for (std::size_t i = 0; i < bars.size(); ++i)
    EXPECT_TRUE(near(seen((float(i) + 0.5f) / 6.0f, 0.95f), bars[i], 40)) << "bar " << i;
}

}  // namespace
