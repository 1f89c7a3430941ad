// Media entering the real program under Xvfb with openbox: a file named on the
// command line lands on the timeline and as a tile in the Media Bin (its duration
// badge probed in a screenshot), the tile dragged with the real pointer onto the
// timeline places it again at the time under the drop, the tile and the clip show
// pictures of their source (one with a single key frame too), and a drop of files
// quarn cannot read says why.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// An item of one step's dump with its tooltip.
struct HoveredItem {
  Rect rect;
  std::string hover;
};

std::optional<HoveredItem> hovered_item(const json::Value& step, const std::string& label) {
  const json::Value* item = find_item(step, label);
  if (item == nullptr) return std::nullopt;
  return HoveredItem{rect_of(*item), std::string(item->find("hover")->as_string())};
}

class MediaBinScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARN_NEEDS_DISPLAY();
    sandbox.write_settings();
    fs::create_directories(out);
    fs::create_directories(media);
  }

  Sandbox sandbox;
  fs::path out = sandbox.root() / "out";
  fs::path media = sandbox.root() / "media";
};

// The tile travels to the timeline in this many moves of the pointer.
constexpr int kDragMoves = 20;

TEST_F(MediaBinScreen, CommandLineFileBecomesAClipAndATileThatDragsOntoTheTimeline) {
  const fs::path video = media / "generated.mp4";
  auto made = quarn::test::make_media({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=3", "-f", "lavfi",
                                       "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264",
                                       "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", video.string()});
  ASSERT_TRUE(made.has_value()) << made.error().message();

  auto child =
      spawn_with_script(
          R"js({"max_frames": 200000, "steps": [
      {"wait_status": "Imported 1 file(s)", "timeout_frames": 3000},
      {"screenshot": "bin.png"},
      )js" + drag_steps("drag", kDragMoves) +
              R"js({"wait_status": "Inserted clip 'generated' onto timeline", "timeout_frames": 100000}]})js",
          out, {video.string()});
  ASSERT_TRUE(child.has_value());
  const auto stop = [&] { stop_program(*child); };
  const std::string window = program_window(child->pid());
  auto first = dump_with_steps(out, 2, 180s);
  if (window.empty() || !first) {
    stop();
    FAIL() << (window.empty() ? "no window came up" : "the import did not finish: " + slurp(out / "state.json"));
  }
  const json::Value& shown = first->as_array()[1];
  const auto* state = shown.find("state");
  EXPECT_EQ(state->find("media_items")->number_as_f64(), 1);
  const auto placed = dumped_clips(shown);
  ASSERT_EQ(placed.size(), 2u) << "a video with sound is a linked pair";
  for (const auto& c : placed) EXPECT_EQ(c.start, 0.0) << c.id;

  const auto tile = hovered_item(shown, "media-tile-generated");
  const auto badge = hovered_item(shown, "media-badge-generated");
  const auto lanes = hovered_item(shown, "timeline_view");
  if (!tile || !badge || !lanes) {
    stop();
    FAIL() << "the tile, its badge or the timeline was not drawn";
  }
  EXPECT_EQ(badge->hover, "0:03");
  EXPECT_TRUE(tile->hover.starts_with("generated.mp4\n")) << tile->hover;

  // The badge as it reached the screen: its rim is what lies under it under black at
  // alpha 170, its text in the badge's light colour. Under it is the tile's fill, or
  // the source's picture when the thumbnail came in before the screenshot (a slow
  // machine finishes both before the import's status shows).
  auto picture = load_png(out / "bin.png");
  if (!picture) {
    stop();
    FAIL() << "no screenshot";
  }
  const bool thumbnail = has_item(shown, "media-thumb-generated");
  const Rect& b = badge->rect;
  const auto rim = picture->at(b.x1 - 2, b.cy());
  const auto below = picture->at(b.x1 - 2, b.y1 + 3);
  // Over a picture, which varies under the badge, only the darkening is certain.
  constexpr std::array<int, 3> kFill{24, 25, 30};
  for (int c = 0; c < 3; ++c) {
    if (thumbnail)
      EXPECT_LE(rim[c], 255 * 85 / 255 + 6) << "badge rim " << rim[0] << "," << rim[1] << "," << rim[2];
    else
      EXPECT_NEAR(rim[c], kFill[c] * 85 / 255, 6) << "badge rim " << rim[0] << "," << rim[1] << "," << rim[2];
  }
  int light = 0;
  for (float y = b.y0; y < b.y1; ++y)
    for (float x = b.x0 + 4; x < b.x1 - 4; ++x) {
      const auto p = picture->at(x, y);
      if (p[0] > 150 && p[1] > 150 && p[2] > 150 && std::abs(p[0] - p[1]) < 40) ++light;
    }
  EXPECT_GT(light, 6) << "no light glyphs in the badge";
  if (!thumbnail)
    EXPECT_TRUE(std::abs(below[0] - 24) <= 3 && std::abs(below[1] - 25) <= 3 && std::abs(below[2] - 30) <= 3)
        << "tile fill " << below[0] << "," << below[1] << "," << below[2];

  // Drop 1.5 s past the clip's end, in the first lane's video row.
  const auto* view = state->find("timeline");
  const double pps = view->find("pixels_per_second")->number_as_f64();
  const double lanes_left = lanes->rect.x0 + view->find("header_width")->number_as_f64();
  const double scroll = view->find("scroll_x")->number_as_f64();
  const float drop_x = static_cast<float>(lanes_left + 4.5 * pps - scroll);
  const float drop_y = lanes->rect.y0 + 32 + 36;
  ASSERT_LT(drop_x, lanes->rect.x1 - 10) << "the timeline is too narrow for the drop";
  if (!drag_in_window(out, "drag", window, tile->rect.cx(), tile->rect.cy(), drop_x, drop_y, kDragMoves)) {
    stop();
    FAIL() << "the program stopped following the drag: " << slurp(out / "state.json");
  }

  // The script ends once the drop's status is seen; a drop that placed nothing
  // leaves it waiting.
  std::optional<quarn::platform::ExitStatus> ended;
  wait_until(
      [&] {
        auto polled = child->try_wait();
        ended = polled ? *polled : std::nullopt;
        return !polled || ended.has_value();
      },
      90s, 200ms);
  if (!ended) {
    stop();
    FAIL() << "the drop placed nothing: " << slurp(out / "state.json");
  }
  ASSERT_EQ(ended->code, 0);
  auto dump = json::parse_in_file_order(slurp(out / "state.json"));
  ASSERT_TRUE(dump.has_value());
  ASSERT_EQ(dump->as_array().size(), 3u + kDragMoves + 2);
  const auto after = dumped_clips(dump->as_array().back());
  ASSERT_EQ(after.size(), 4u);
  const double want = (std::floor(drop_x) - lanes_left + scroll) / pps;
  int again = 0;
  for (const auto& c : after) {
    if (c.start == 0.0) continue;
    ++again;
    EXPECT_NEAR(c.start, want, 1.5 / pps) << c.id;
    EXPECT_TRUE(c.track == 0 || c.track == 1) << c.id << " on track " << c.track;
  }
  EXPECT_EQ(again, 2);
}

// Pixels of testsrc2's colour bars and its red and yellow parts: strongly red with
// little blue, which neither the clip's blue fill nor the waveform's green has.
int warm_pixels(const Picture& picture, Rect r) {
  int warm = 0;
  for (float y = r.y0; y < r.y1; ++y)
    for (float x = r.x0; x < r.x1; ++x) {
      const auto p = picture.at(x, y);
      if (p[0] > 150 && p[2] < 100) ++warm;
    }
  return warm;
}

// Imports `name`.mp4, `seconds` of testsrc2 with a tone, encoded with `gop` (the
// encoder's default distance between key frames when empty), and checks that the Media
// Bin's tile and the timeline's clip show pictures of it.
void expect_pictures_of(const fs::path& media, const fs::path& out, const std::string& name, int seconds,
                        const std::vector<std::string>& gop) {
  const fs::path video = media / (name + ".mp4");
  const std::string length = std::to_string(seconds);
  std::vector<std::string> args{"-f",   "lavfi",  "-i", "testsrc2=size=320x180:rate=25:duration=" + length,
                                "-f",   "lavfi",  "-i", "sine=frequency=440:sample_rate=48000:duration=" + length,
                                "-c:v", "libx264"};
  args.insert(args.end(), gop.begin(), gop.end());
  for (const char* a : {"-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}) args.emplace_back(a);
  args.push_back(video.string());
  auto made = quarn::test::make_media(args);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  const auto run = run_script(R"js({"max_frames": 200000, "steps": [
      {"wait_status": "Imported 1 file(s)", "timeout_frames": 3000},
      {"click": "Media Bin"},
      {"wait_item": "media-thumb-)js" +
                                  name + R"js(", "timeout_frames": 20000},
      {"time_frames": 20},
      {"screenshot": "strips.png"}]})js",
                              out, {video.string()});
  ASSERT_EQ(run.code, 0) << run.text;
  ASSERT_TRUE(run.dump.has_value());
  const json::Value& shot = run.steps().back();
  const auto tile = hovered_item(shot, "media-thumb-" + name);
  const auto lanes = hovered_item(shot, "timeline_view");
  ASSERT_TRUE(tile && lanes) << "the tile's picture or the timeline was not drawn";
  auto picture = load_png(out / "strips.png");
  ASSERT_TRUE(picture.has_value());

  const Rect& t = tile->rect;
  EXPECT_GT(warm_pixels(*picture, {t.x0 + 4, t.y0 + 4, t.x1 - 4, t.y1 - 4}), 50) << "no source picture in the tile";

  // The video clip of the first lane, from its start to its end in the view.
  const auto* view = shot.find("state")->find("timeline");
  const double pps = view->find("pixels_per_second")->number_as_f64();
  const double lanes_left = lanes->rect.x0 + view->find("header_width")->number_as_f64();
  const double scroll = view->find("scroll_x")->number_as_f64();
  const float x0 = static_cast<float>(lanes_left - scroll) + 8,
              x1 = std::min(x0 + static_cast<float>(seconds * pps) - 16, lanes->rect.x1 - 2);
  const float y = lanes->rect.y0 + 32 + 36;
  ASSERT_GT(x1, x0 + 20) << "the clip is too short on screen to probe";
  EXPECT_GT(warm_pixels(*picture, {x0, y - 12, x1, y + 12}), 30) << "no source picture on the clip";
}

TEST_F(MediaBinScreen, ClipAndTileShowPicturesOfTheirSource) {
  expect_pictures_of(media, out, "generated", 4, {"-g", "25"});
}

// Eight seconds hold a single key frame at the encoder's default distance.
TEST_F(MediaBinScreen, ClipAndTileOfAClipWithOneKeyFrameShowItsPicture) {
  expect_pictures_of(media, out, "onekey", 8, {});
}

TEST_F(MediaBinScreen, DropOfTwoTextFilesSaysWhyNothingCameIn) {
  std::ofstream(media / "a.txt") << "notes\n";
  std::ofstream(media / "b.txt") << "more notes\n";
  const auto run = run_script(R"({"steps": [)" + std::string(kSettled) + R"(
      {"drop": [")" + (media / "a.txt").string() +
                                  R"(", ")" + (media / "b.txt").string() + R"("]},
      {"wait_status": "Cannot import: a.txt, b.txt are not a format quarn reads", "timeout_frames": 300}]})",
                              out);
  EXPECT_EQ(run.code, 0) << run.text;
  ASSERT_TRUE(run.dump.has_value());
  ASSERT_EQ(run.steps().size(), 3u);
  const auto* state = run.steps()[2].find("state");
  EXPECT_EQ(state->find("media_items")->number_as_f64(), 0);
  EXPECT_EQ(state->find("clips")->number_as_f64(), 0);
}

}  // namespace
}  // namespace quarn_test
