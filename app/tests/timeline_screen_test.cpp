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

namespace {

namespace fs = std::filesystem;
namespace json = quarn::core::json;
using quarn_test::Picture;
using quarn_test::slurp;

// A file dialog stand-in on PATH: every dialog answers `answer`.
class StandInZenity {
 public:
  StandInZenity(const fs::path& dir, const fs::path& answer) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    fs::create_directories(dir);
    std::ofstream(dir / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << answer.string() << "'\n";
    fs::permissions(dir / "zenity", fs::perms::owner_all);
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  StandInZenity(const StandInZenity&) = delete;
  StandInZenity& operator=(const StandInZenity&) = delete;
  ~StandInZenity() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

float number(const json::Value& object, const char* key) {
  return static_cast<float>(object.find(key)->number_as_f64());
}

// Where the timeline of one dumped step put things.
struct Timeline {
  float left = 0, top = 0, right = 0, bottom = 0;
  float header_width = 0, ruler_height = 0, track_height = 0, pixels_per_second = 0, scroll_x = 0, scroll_y = 0;

  float x_of(float seconds) const { return left + header_width + seconds * pixels_per_second - scroll_x; }
  float lane_top(float lane) const { return top + ruler_height + lane * (track_height + 4.0f) - scroll_y; }
};

Timeline timeline_of(const json::Value& step) {
  const json::Value& t = *step.find("state")->find("timeline");
  const auto& r = t.find("rect")->as_array();
  Timeline g;
  g.left = static_cast<float>(r[0].number_as_f64());
  g.top = static_cast<float>(r[1].number_as_f64());
  g.right = static_cast<float>(r[2].number_as_f64());
  g.bottom = static_cast<float>(r[3].number_as_f64());
  g.header_width = number(t, "header_width");
  g.ruler_height = number(t, "ruler_height");
  g.track_height = number(t, "track_height");
  g.pixels_per_second = number(t, "pixels_per_second");
  g.scroll_x = number(t, "scroll_x");
  g.scroll_y = number(t, "scroll_y");
  return g;
}

// The rectangle of the item labelled `label` in a dumped step; all zero when absent.
std::array<float, 4> item_rect(const json::Value& step, std::string_view label) {
  for (const auto& item : step.find("items")->as_array()) {
    if (item.find("label")->as_string() != label) continue;
    const auto& r = item.find("rect")->as_array();
    return {static_cast<float>(r[0].number_as_f64()), static_cast<float>(r[1].number_as_f64()),
            static_cast<float>(r[2].number_as_f64()), static_cast<float>(r[3].number_as_f64())};
  }
  return {};
}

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
std::vector<unsigned char> rows(const Picture& p, float y0, float y1) {
  const auto row = static_cast<std::size_t>(p.width) * 4;
  return {p.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y0)),
          p.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y1))};
}

TEST(TimelineScreen, AnAudioClipShowsItsWaveformLoudWhereTheFileIsLoud) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json") << R"({"version": 1, "window": {"start_maximized": false}})";
  const fs::path root = sandbox.config().parent_path();
  const fs::path out = root / "out";
  fs::create_directories(out);
  // Two silent seconds, then two seconds of a loud tone.
  const fs::path media = root / "silence-then-tone.wav";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i sine=frequency=300:sample_rate=48000:duration=4 -af volume='if(lt(t,2),0,6)':eval=frame " +
      media.string())));
  auto child = quarn_test::spawn_with_script(
      R"js({"steps": [{"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 900},
                      {"frame": 60, "screenshot": "timeline.png"}]})js",
      out, {media.string()});
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->code, 0) << slurp(out / "state.json");

  auto dump = json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_EQ(dump->as_array().size(), 2u);
  const json::Value& shot = dump->as_array()[1];
  const auto& clips = shot.find("state")->find("timeline")->find("clips")->as_array();
  ASSERT_EQ(clips.size(), 1u) << slurp(out / "state.json");
  const Timeline g = timeline_of(shot);
  const float y = g.lane_top(number(clips[0], "track"));
  // The waveform's area inside the clip body.
  const float y0 = y + 8.0f, y1 = y + g.track_height - 8.0f;
  ASSERT_GT(y1, y0 + 20.0f);

  const auto picture = quarn_test::load_png(out / "timeline.png");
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

TEST(TimelineScreen, WheelOverSixTracksScrollsTheLanesUnderAStillRulerAndTransportBar) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; scripts/gui-env.sh starts one";
  quarn_test::Sandbox sandbox;
  std::ofstream(sandbox.config() / "settings.json") << R"({"version": 1, "window": {"start_maximized": true}})";
  const fs::path root = sandbox.config().parent_path();
  const fs::path out = root / "out";
  fs::create_directories(out);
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

  auto child = quarn_test::spawn_with_script(
      R"js({"steps": [{"frame": 30, "key": "O", "mods": ["ctrl"]},
                      {"wait_status_prefix": "Opened", "timeout_frames": 900},
                      {"frame": 90, "screenshot": "before.png"},
                      {"wheel": "timeline_view", "dy": 60, "frames": 3},
                      {"screenshot": "after.png"}]})js",
      out);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->code, 0) << slurp(out / "state.json");
  auto dump = json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_EQ(dump->as_array().size(), 5u);
  const json::Value& before = dump->as_array()[2];
  const json::Value& after = dump->as_array()[4];
  ASSERT_EQ(before.find("state")->find("clips")->number_as_f64(), 6.0) << slurp(out / "state.json");

  // The lanes moved; the area holding them did not, nor did the transport bar.
  const Timeline g0 = timeline_of(before), g1 = timeline_of(after);
  EXPECT_EQ(g0.scroll_y, 0.0f);
  EXPECT_GT(g1.scroll_y, 0.0f);
  EXPECT_EQ(g0.top, g1.top);
  EXPECT_EQ(g0.bottom, g1.bottom);
  EXPECT_EQ(item_rect(before, "Split"), item_rect(after, "Split"));
  EXPECT_GT(item_rect(before, "Split")[3], 0.0f) << "the transport bar has a Split button";

  // On screen: the rows from the transport bar to the ruler's foot are unchanged, the
  // lanes below are not.
  const auto p0 = quarn_test::load_png(out / "before.png");
  const auto p1 = quarn_test::load_png(out / "after.png");
  ASSERT_TRUE(p0.has_value() && p1.has_value());
  const float bar_top = item_rect(before, "Split")[1];
  const float ruler_foot = g0.top + g0.ruler_height;
  EXPECT_TRUE(rows(*p0, bar_top, ruler_foot) == rows(*p1, bar_top, ruler_foot))
      << "the transport bar or the ruler moved";
  EXPECT_FALSE(rows(*p0, ruler_foot + 1.0f, g0.bottom) == rows(*p1, ruler_foot + 1.0f, g0.bottom))
      << "the lanes did not scroll";
}

}  // namespace
