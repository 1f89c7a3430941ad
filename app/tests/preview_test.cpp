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

namespace quarn_test {
namespace {

// A point of the sequence's picture `frame`, given in fractions of it.
std::array<float, 2> point_in(const Rect& frame, float fx, float fy) {
  return {frame.x0 + fx * frame.width(), frame.y0 + fy * frame.height()};
}

class PreviewScreen : public WindowedProgram {};

TEST_F(PreviewScreen, AnImportedFileShowsItsDecodedPicture) {
  const fs::path media = sandbox.root() / "bars.mp4";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -pix_fmt yuv420p " + media.string())));
  const auto run = run_script(script(imported() + preview_shot("preview.png")), out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text;
  ASSERT_EQ(run.steps().size(), 3u);
  const auto& shot = run.steps()[2];
  EXPECT_EQ(shot.find("state")->find("clips")->number_as_f64(), 2.0);  // video and audio
  const auto canvas = item_rect(shot, "clip_canvas_drag");
  ASSERT_TRUE(canvas.has_value()) << "no preview canvas drawn";

  const auto picture = load_png(out / "preview.png");
  ASSERT_TRUE(picture.has_value());

  // The 16:9 sequence fitted into the canvas; the clip fills it. The lowest part of
  // testsrc2's six colour bars is clear of its moving patterns at the start.
  const auto points = bar_points(frame_in(*canvas));
  const auto seen = bars_seen(*picture, frame_in(*canvas));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(seen[i][c], kBars[i][c], 40)
          << "bar " << i << " at (" << points[i][0] << ", " << points[i][1] << "), channel " << c;
    }
  }
}

TEST_F(PreviewScreen, TitlesArtAndStillsShowOverTheVideo) {
  namespace core = quarn::core;
  using core::Time;
  const fs::path base = sandbox.root();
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
  ScriptRun run;
  {
    StandInZenity zenity(base / "bin", project_file);
    run = run_script(script(std::string(kSettled) + R"({"key": "O", "mods": ["ctrl"]},
                        {"wait_status_prefix": "Opened", "timeout_frames": 900}, )" +
                            preview_shot("overlays.png")),
                     out);
  }
  ASSERT_EQ(run.code, 0) << run.text;
  ASSERT_FALSE(run.steps().empty());
  const auto canvas = item_rect(run.steps().back(), "clip_canvas_drag");
  ASSERT_TRUE(canvas.has_value()) << "no preview canvas drawn";
  const Rect frame = frame_in(*canvas);
  const auto shot = load_png(out / "overlays.png");
  ASSERT_TRUE(shot.has_value());
  const auto near = near_colour;
  const auto seen = [&](float fx, float fy) {
    const auto p = point_in(frame, fx, fy);
    return shot->at(p[0], p[1]);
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
  const auto bars = bars_seen(*shot, frame);
  for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_TRUE(near(bars[i], kBars[i], 40)) << "bar " << i;
}

}  // namespace
}  // namespace quarn_test
