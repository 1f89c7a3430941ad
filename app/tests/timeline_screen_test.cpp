// The Timeline tab of the real program under Xvfb, as drawn: an audio clip shows its
// waveform (loud and silent stretches of a file made by ffmpeg differ on screen), and
// the wheel over six tracks scrolls the lanes while the transport bar and the ruler
// stay where they were.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture.hpp"
#include "quarn/core/document/project.hpp"
#include "quarn/core/document/project_load.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/testing/media.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

// Pixels of column x between the rows y0 and y1 whose colour is near `colour`.
int pixels_near(const Picture& p, float x, float y0, float y1, std::array<int, 3> colour) {
  int n = 0;
  for (float y = y0; y < y1; y += 1.0f) {
    const auto seen = p.at(x, y);
    bool near = true;
    for (std::size_t c = 0; c < 3; ++c) near = near && std::abs(seen[c] - colour[c]) <= 40;
    n += near ? 1 : 0;
  }
  return n;
}

// The bytes of rows [y0, y1) of the picture.
std::vector<unsigned char> picture_rows(const Picture& p, float y0, float y1) {
  const auto row = static_cast<std::size_t>(p.width) * 4;
  return {p.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y0)),
          p.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y1))};
}

class TimelineScreen : public WindowedProgram {};

TEST_F(TimelineScreen, AnAudioClipShowsItsWaveformLoudWhereTheFileIsLoud) {
  // Two silent seconds, then two seconds of a loud tone.
  const fs::path media = sandbox.root() / "silence-then-tone.wav";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=4 -af volume='if(lt(t,2),0,6)':eval=frame " +
      media.string())));
  // The screenshot is of a frame drawn once the waveform is there.
  const auto run = run_script(script(imported() + R"({"wait_state": "timeline.waveforms", "equals": 1}, )" +
                                     std::string(kSettled) + R"({"screenshot": "timeline.png"})"),
                              out, {media.string()});
  ASSERT_EQ(run.code, 0) << run.text;

  ASSERT_TRUE(run.dump.has_value());
  ASSERT_EQ(run.steps().size(), 4u);
  const json::Value& shot = run.steps()[3];
  const auto& clips = shot.find("state")->find("timeline")->find("clips")->as_array();
  ASSERT_EQ(clips.size(), 1u) << slurp(out / "state.json");
  const Timeline g = timeline_of(shot);
  const float y = g.lane_top(number_of(clips[0], "track"));
  // The waveform's area inside the clip body.
  const float y0 = y + 8.0f, y1 = y + g.track_height - 8.0f;
  ASSERT_GT(y1, y0 + 20.0f);

  const auto picture = load_png(out / "timeline.png");
  ASSERT_TRUE(picture.has_value());
  constexpr std::array<int, 3> kWaveform{180, 240, 210};
  for (const float silent : {0.5f, 1.5f}) {
    for (const float loud : {2.5f, 3.5f}) {
      const int quiet_rows = pixels_near(*picture, g.x_of(silent), y0, y1, kWaveform);
      const int loud_rows = pixels_near(*picture, g.x_of(loud), y0, y1, kWaveform);
      EXPECT_GE(loud_rows, quiet_rows + 12) << "rows of waveform at " << silent << " s and " << loud << " s";
    }
  }
}

TEST_F(TimelineScreen, WheelOverSixTracksScrollsTheLanesUnderAStillRulerAndTransportBar) {
  sandbox.write_settings(R"("start_maximized": true)");
  const fs::path root = sandbox.root();
  const fs::path media = root / "bars.mp4";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i testsrc=size=160x120:rate=25:duration=6 -pix_fmt yuv420p " + media.string())));

  // Three video and three audio tracks, a clip on each.
  using namespace quarn::core;
  Project project = Project::create();
  Sequence& seq = project.sequences.front();
  seq.tracks.clear();
  for (const TrackKind kind : {TrackKind::Video, TrackKind::Audio}) {
    for (int i = 0; i < 3; ++i) {
      Track track = Track::create(seq.next_id_with("t"), kind);
      track.clips = CowVec<Clip>(
          std::vector{Clip::create(seq.fresh_clip_id("c"), "m1", Time::ZERO, Time::create(6, 1), Time::create(i, 1))});
      seq.tracks.push_back(std::move(track));
    }
  }
  MediaItem item;
  item.id = "m1";
  item.file_path = media.string();
  item.duration = Time::create(6, 1);
  item.has_video = true;
  project.media_bin.insert(item);
  const fs::path project_path = root / "six tracks.quarn";
  std::ofstream(project_path) << project_file_text(project, project_path);
  StandInZenity zenity(root / "bin", project_path);

  const auto run = run_script(script(std::string(kSettled) + R"({"key": "O", "mods": ["ctrl"]},
                      {"wait_status_prefix": "Opened", "timeout_frames": 900}, )" +
                                     std::string(kSettled) + R"({"screenshot": "before.png"},
                      {"wheel": "timeline_view", "dy": 60, "frames": 3}, )" +
                                     std::string(kSettled) + R"({"screenshot": "after.png"})"),
                              out);
  ASSERT_EQ(run.code, 0) << run.text;
  ASSERT_TRUE(run.dump.has_value());
  ASSERT_EQ(run.steps().size(), 8u);
  const json::Value& before = run.steps()[4];
  const json::Value& after = run.steps()[7];
  ASSERT_EQ(before.find("state")->find("clips")->number_as_f64(), 6.0) << slurp(out / "state.json");

  // The lanes moved; the area holding them did not, nor did the transport bar.
  const Timeline g0 = timeline_of(before), g1 = timeline_of(after);
  EXPECT_EQ(g0.scroll_y, 0.0f);
  EXPECT_GT(g1.scroll_y, 0.0f);
  EXPECT_EQ(g0.rect.y0, g1.rect.y0);
  EXPECT_EQ(g0.rect.y1, g1.rect.y1);
  const auto split = item_rect(before, "Split");
  ASSERT_TRUE(split.has_value()) << "the transport bar has a Split button";
  EXPECT_EQ(split, item_rect(after, "Split"));

  // On screen: the rows from the transport bar to the ruler's foot are unchanged, the
  // lanes below are not.
  const auto p0 = load_png(out / "before.png");
  const auto p1 = load_png(out / "after.png");
  ASSERT_TRUE(p0.has_value() && p1.has_value());
  const float bar_top = split->y0;
  const float ruler_foot = g0.rect.y0 + g0.ruler_height;
  EXPECT_TRUE(picture_rows(*p0, bar_top, ruler_foot) == picture_rows(*p1, bar_top, ruler_foot))
      << "the transport bar or the ruler moved";
  EXPECT_FALSE(picture_rows(*p0, ruler_foot + 1.0f, g0.rect.y1) == picture_rows(*p1, ruler_foot + 1.0f, g0.rect.y1))
      << "the lanes did not scroll";
}

}  // namespace
}  // namespace quarn_test
