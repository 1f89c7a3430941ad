// Stills as a user brings them in, in the real program under Xvfb: a PNG that is
// transparent but for a box, imported through File > Import (Ctrl+I) after a clip,
// shows its box and nothing of its clear pixels in the preview, in an exported frame
// (decoded by ffmpeg) and in its Media Bin thumbnail. A huge one dropped on the
// timeline with the Inspector shown is placed and inspected while it decodes, keeps
// the program small, then shows; one whose header claims more than can be decoded is
// refused with its size. How long its frames take is bench/still_drop.cpp's figure,
// beside a frame-sized still's. A still's project saved and opened again in a later run
// (with its strip in the cache or gone from it), or its unsaved work recovered after
// the program was killed, shows the still in its Media Bin tile and once at the start
// of its clip, as it did after the import.
#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "picture.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

namespace fs = std::filesystem;
namespace json = quarn::core::json;
using namespace std::chrono_literals;

// The 16:9 sequence picture inside the preview canvas of a step.
std::optional<Rect> picture_rect(const json::Value& step) {
  const auto canvas = item_rect(step, "clip_canvas_drag");
  if (!canvas) return std::nullopt;
  return frame_in(*canvas);
}

// The colour at a fraction of a rectangle of a screenshot.
std::array<int, 3> colour_within(const Picture& p, const Rect& b, float fx, float fy) {
  return p.at(b.x0 + fx * (b.x1 - b.x0), b.y0 + fy * (b.y1 - b.y0));
}

bool near(std::array<int, 3> seen, std::array<int, 3> want, int tolerance = 40) {
  return near_colour(seen, want, tolerance);
}

std::string shown(std::array<int, 3> c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

const json::Value* step_of(const json::Value& dump, std::string_view kind, std::string_view target = {}) {
  for (const auto& s : dump.as_array())
    if (s.find("kind")->as_string() == kind && (target.empty() || s.find("target")->as_string() == target)) return &s;
  return nullptr;
}

class StillsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARN_NEEDS_DISPLAY();
    std::ofstream(sandbox.config() / "settings.json")
        << R"({"version": 1, "window": {"start_maximized": false}, "proxy": {"quality": "Off"}})";
    fs::create_directories(out);
    fs::create_directories(base / "bin");
  }

  // A stand-in zenity on PATH: the save dialog gets `save`, an open dialog `open`.
  void answer_dialogs(const fs::path& open, const fs::path& save) {
    std::ofstream(base / "bin" / "zenity") << "#!/bin/sh\ncase \"$*\" in *--save*) printf '%s\\n' '" << save.string()
                                           << "';; *) printf '%s\\n' '" << open.string() << "';; esac\n";
    fs::permissions(base / "bin" / "zenity", fs::perms::owner_all);
  }

  std::optional<quarn::platform::Child> start(const std::string& script, std::vector<std::string> args = {}) {
    const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((base / "bin").string() + ":" + path_before).c_str(), 1);
    auto child = quarn_test::spawn_with_script(script, out, std::move(args));
    ::setenv("PATH", path_before.c_str(), 1);
    return child;
  }

  std::optional<json::Value> finished_dump(quarn::platform::Child& child) {
    auto status = child.wait();
    auto dump = json::parse_in_file_order(slurp(out / "state.json"));
    EXPECT_TRUE(status && status->code == 0) << "the script did not finish: " << slurp(out / "state.json");
    if (!status || status->code != 0 || !dump) return std::nullopt;
    return std::move(*dump);
  }

  // Runs the program on `steps`, which bring the green still's project back, then on
  // the steps that show it, and checks what it drew.
  void expect_green_still_back(const std::string& steps);

  quarn_test::Sandbox sandbox;
  const fs::path base = sandbox.config().parent_path();
  const fs::path out = base / "out";
};

// A figure of the child's /proc status in kB ("VmRSS", "VmHWM"); 0 when unreadable.
std::uint64_t status_kb(int pid, std::string_view field) {
  std::istringstream in(read_process_file(pid, "status").value_or(""));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}

// The colour of one point of the program's window, as the X server shows it now.
std::optional<std::array<int, 3>> shown_in_window(int pid, float x, float y) {
  const std::string window = program_window(pid);
  if (window.empty()) return std::nullopt;
  const WindowGeometry g = window_geometry(window);
  const std::string rgb = grab_screen(g.x + int(x), g.y + int(y), 1, 1);
  if (rgb.size() != 3) return std::nullopt;
  return std::array<int, 3>{std::uint8_t(rgb[0]), std::uint8_t(rgb[1]), std::uint8_t(rgb[2])};
}

TEST_F(StillsProgram, ATransparentStillShowsItsBoxInPreviewExportAndThumbnail) {
  // Clear magenta everywhere but a 320 x 200 box in the middle, which is opaque: a
  // still drawn without its alpha is all magenta, one lost on the way all black.
  const fs::path lead = base / "lead.mp4", still = base / "box.png", exported = base / "exported.mp4";
  ASSERT_TRUE(quarn::test::make_media(quarn::test::split_args(
      "-f lavfi -i color=c=0x2040A0:size=320x180:rate=30:duration=1 -pix_fmt yuv420p -c:v libx264 " + lead.string())));
  ASSERT_TRUE(quarn::test::make_media(
      {"-f", "lavfi", "-i",
       "color=c=magenta:s=1280x720,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*between(X,480,799)*between("
       "Y,260,459)'",
       "-frames:v", "1", still.string()}));
  answer_dialogs(still, exported);
  // The Sequence & Export pane in the Preview's wide group, where its button fits.
  quarn::ui::DockLayout layout = quarn::ui::default_dock_layout();
  ASSERT_TRUE(quarn::ui::move_tab(layout, quarn::ui::Pane::Export, {.group = quarn::ui::Pane::Preview}));
  std::ofstream(sandbox.config() / "layout.json") << quarn::ui::write_dock_layout_json(layout);
  // The clip fills 0-1 s, the still is placed after it (1-6 s); nine steps of ten
  // frames at 60 per second bring the playhead to 1.5 s.
  std::string steps = R"js({"max_frames": 100000, "steps": [
      {"wait_status": "Imported 1 file(s)", "timeout_frames": 3000},
      {"key": "I", "mods": ["ctrl"]},
      {"wait_item": "media-thumb-box", "timeout_frames": 3000},)js";
  for (int i = 0; i < 9; ++i) steps += R"js({"key": "Right", "mods": ["shift"]},)js";
  steps += R"js({"key": "Escape"},
      {"wait_item": "media-thumb-box", "timeout_frames": 600},
      {"click": "Preview"},
      {"wait_item": "clip_canvas_drag", "timeout_frames": 600},
      {"wait_file": "still-shown", "timeout_frames": 100000},
      {"screenshot": "still.png"},
      {"click": "Sequence & Export"},
      {"click": "Start Export"},
      {"wait_status_prefix": "Exporting to ", "timeout_frames": 600},
      {"wait_status_prefix": "Exported ", "timeout_frames": 60000}]})js";
  auto child = start(steps, {lead.string()});
  ASSERT_TRUE(child.has_value());
  // The preview's still decodes on a thread of its own and shows once it lands: the
  // screenshot waits until the window shows the box's colour (or two minutes pass).
  if (const auto placed = dump_with_steps(out, 16, 300s)) {
    if (const auto frame = picture_rect(placed->as_array()[15])) {
      (void)wait_until(
          [&] {
            const auto c = shown_in_window(child->pid(), frame->cx(), frame->cy());
            return c && near(*c, {255, 0, 255});
          },
          120s, 250ms);
    }
  }
  std::ofstream(out / "still-shown") << "";
  const auto dump = finished_dump(*child);
  ASSERT_TRUE(dump.has_value());
  const json::Value* shot = step_of(*dump, "screenshot");
  ASSERT_NE(shot, nullptr);
  ASSERT_FLOAT_EQ(float(shot->find("state")->find("playhead_seconds")->number_as_f64()), 1.5f);
  const auto picture = quarn_test::load_png(out / "still.png");
  ASSERT_TRUE(picture.has_value());

  // The 1280 x 720 still centred on the 1920 x 1080 frame: its box spans 0.42-0.58
  // across and 0.41-0.59 down; around it the still is clear over nothing.
  const auto canvas = picture_rect(*shot);
  ASSERT_TRUE(canvas.has_value()) << "no preview canvas drawn";
  EXPECT_TRUE(near(colour_within(*picture, *canvas, 0.5f, 0.5f), {255, 0, 255}))
      << shown(colour_within(*picture, *canvas, 0.5f, 0.5f));
  EXPECT_TRUE(near(colour_within(*picture, *canvas, 0.3f, 0.5f), {0, 0, 0}))
      << shown(colour_within(*picture, *canvas, 0.3f, 0.5f));

  // The thumbnail, cropped to its area about the centre, over the tile's own fill.
  const auto thumb = item_rect(*shot, "media-thumb-box");
  ASSERT_TRUE(thumb.has_value()) << "no thumbnail drawn";
  EXPECT_TRUE(near(colour_within(*picture, *thumb, 0.5f, 0.5f), {255, 0, 255}))
      << shown(colour_within(*picture, *thumb, 0.5f, 0.5f));
  EXPECT_TRUE(near(colour_within(*picture, *thumb, 0.1f, 0.5f), {24, 25, 30}, 12))
      << shown(colour_within(*picture, *thumb, 0.1f, 0.5f));

  // The exported frame at 1.5 s, as ffmpeg decodes it.
  const fs::path frame = base / "frame.png";
  ASSERT_TRUE(quarn::test::make_media({"-ss", "1.5", "-i", exported.string(), "-frames:v", "1", frame.string()}));
  const auto decoded = quarn_test::load_png(frame);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->width, 1920);
  const Rect whole{0, 0, 1920, 1080};
  EXPECT_TRUE(near(colour_within(*decoded, whole, 0.5f, 0.5f), {255, 0, 255}))
      << shown(colour_within(*decoded, whole, 0.5f, 0.5f));
  EXPECT_TRUE(near(colour_within(*decoded, whole, 0.3f, 0.5f), {0, 0, 0}))
      << shown(colour_within(*decoded, whole, 0.3f, 0.5f));
}

// A pixel of the green still, a colour that nothing of the program's own has.
bool still_green(std::array<int, 3> c) { return c[1] > 140 && c[0] < 90 && c[2] < 120; }

// A 640 x 360 picture of one green, imported as the still "green".
void make_green_still(const fs::path& path) {
  ASSERT_TRUE(
      quarn::test::make_media({"-f", "lavfi", "-i", "color=c=0x20C040:s=640x360", "-frames:v", "1", path.string()}));
}

// The thumbnail strips in the cache folder.
std::vector<fs::path> cached_strips(const fs::path& cache) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(cache, ec))
    if (e.path().extension() == ".thumbs") found.push_back(e.path());
  return found;
}

// Steps once the project is back: the Media Bin shown, its tile's picture waited for,
// a few frames for the timeline's, then the screenshot "back.png".
constexpr std::string_view kShowBack = R"js({"wait_item": "Media Bin", "timeout_frames": 600},
      {"click": "Media Bin"},
      {"wait_item": "media-thumb-green", "timeout_frames": 3000},
      {"time_frames": 20},
      {"screenshot": "back.png"})js";

// The green still's 5 s clip at 0 s on the first lane, in the screenshot of `step`: the
// Media Bin tile shows the picture, and the clip shows it once, as its first tile (a
// 16:9 tile as high as the clip's body) and nowhere further along.
void expect_green_still_drawn(const json::Value& step, const Picture& picture) {
  const auto thumb = item_rect(step, "media-thumb-green");
  ASSERT_TRUE(thumb.has_value()) << "no thumbnail drawn";
  EXPECT_TRUE(still_green(colour_within(picture, *thumb, 0.5f, 0.5f)))
      << shown(colour_within(picture, *thumb, 0.5f, 0.5f));

  const auto lanes = item_rect(step, "timeline_view");
  ASSERT_TRUE(lanes.has_value()) << "no timeline drawn";
  const json::Value& view = *step.find("state")->find("timeline");
  const auto field = [&](const char* key) { return static_cast<float>(view.find(key)->number_as_f64()); };
  const float x0 = lanes->x0 + field("header_width") - field("scroll_x");
  const float x1 = std::min(x0 + 5 * field("pixels_per_second"), lanes->x1 - 2);
  const float top = lanes->y0 + field("ruler_height") - field("scroll_y");
  const float y = top + field("track_height") / 2;
  const float tile = (field("track_height") - 10) * 16 / 9;
  ASSERT_GT(x1 - x0, 2 * tile) << "the clip is too short on screen to tell one picture from several";
  int green = 0;
  float last = -1;
  for (float x = std::max(x0, lanes->x0); x < x1; ++x)
    if (still_green(picture.at(x, y))) ++green, last = x - x0;
  EXPECT_GT(green, tile / 2) << "no picture at the clip's start";
  EXPECT_LT(last, tile + 2) << "the picture is repeated along the clip, last seen " << last << " px in";
}

void StillsProgram::expect_green_still_back(const std::string& steps) {
  std::error_code ec;
  for (const char* left : {"state.json", "back.png"}) fs::remove(out / left, ec);
  auto child = start(R"js({"max_frames": 100000, "steps": [)js" + steps + std::string(kShowBack) + "]}");
  ASSERT_TRUE(child.has_value());
  const auto dump = finished_dump(*child);
  ASSERT_TRUE(dump.has_value());
  const auto picture = quarn_test::load_png(out / "back.png");
  ASSERT_TRUE(picture.has_value());
  expect_green_still_drawn(dump->as_array().back(), *picture);
}

TEST_F(StillsProgram, AStillShowsItsThumbnailAndItsClipsPictureInTheProjectOpenedAgain) {
  const fs::path still = base / "green.png", project = base / "still.quarn";
  make_green_still(still);
  answer_dialogs(project, project);
  auto saved = start(R"js({"max_frames": 100000, "steps": [
      {"wait_status": "Imported 1 file(s)", "timeout_frames": 3000},
      {"wait_item": "media-thumb-green", "timeout_frames": 3000},
      {"key": "S", "mods": ["ctrl"]},
      {"wait_status": "Saved )js" +
                         project.string() + R"js(", "timeout_frames": 600}]})js",
                     {still.string()});
  ASSERT_TRUE(saved.has_value());
  ASSERT_TRUE(finished_dump(*saved).has_value());
  ASSERT_EQ(cached_strips(base / "cache").size(), 1u) << "the import left no strip in the cache";

  // Opened as the user opens it, with Ctrl+O: with the strip the import made, and once
  // more with the strip gone from the cache.
  for (const bool gone : {false, true}) {
    SCOPED_TRACE(gone ? "strip gone" : "strip kept");
    if (gone)
      for (const fs::path& strip : cached_strips(base / "cache")) fs::remove(strip);
    expect_green_still_back(std::string(kSettled) + R"js({"key": "O", "mods": ["ctrl"]},
        {"wait_status": "Opened )js" +
                            project.string() + R"js(", "timeout_frames": 600}, )js");
  }
}

TEST_F(StillsProgram, AStillShowsItsThumbnailAndItsClipsPictureInTheRecoveredWork) {
  const fs::path still = base / "green.png";
  make_green_still(still);
  auto killed = start(R"js({"max_frames": 1000000, "steps": [
      {"wait_status": "Imported 1 file(s)", "timeout_frames": 3000},
      {"wait_item": "media-thumb-green", "timeout_frames": 3000},
      {"wait_file": "never", "timeout_frames": 100000}]})js",
                      {still.string()});
  ASSERT_TRUE(killed.has_value());
  const bool shown_first = dump_with_steps(out, 2, 120s).has_value();
  // A termination signal keeps the unsaved import as the recovery snapshot.
  killed->signal(SIGTERM);
  (void)killed->wait();
  ASSERT_TRUE(shown_first) << "the import did not show its thumbnail: " << slurp(out / "state.json");

  expect_green_still_back(R"js({"wait_item": "Recover", "timeout_frames": 3000}, )js" + std::string(kSettled) +
                          R"js({"click": "Recover"},
      {"wait_status_prefix": "Recovered unsaved work", "timeout_frames": 600}, )js");
}

TEST_F(StillsProgram, AHugeStillIsPlacedAndInspectedWhileItDecodesAndShowsOnceDecoded) {
  // 11,000 x 11,000 RGB: 363 MB of pixels at full size, from a file of a few hundred KB.
  constexpr std::uint32_t kSide = 11000;
  const fs::path big = base / "big.png", vast = base / "vast.png";
  ASSERT_TRUE(quarn::test::write_plain_png(big, kSide));
  ASSERT_TRUE(quarn::test::write_claiming_png(vast, 100000));
  // The refused one first. Then the Inspector is brought forward and the huge still
  // dropped with the pointer on its tab, so that it lands at the playhead, under the
  // preview, and is selected and inspected at once. From the drop on, the state is
  // dumped after each window of 30 frames; between two windows the program waits until
  // this test has read the last one, which it does until the still has been shown.
  constexpr int kWindows = 400;
  std::string script = R"js({"max_frames": 1000000, "steps": [)js" + std::string(kSettled) + R"js(
      {"drop": ")js" + vast.string() +
                       R"js("},
      {"wait_status_prefix": "Import failed", "timeout_frames": 3000},
      {"click": "Inspector"},
      {"wait_file": "before-drop", "timeout_frames": 100000},
      {"drop": ")js" + big.string() +
                       R"js("})js";
  for (int k = 0; k < kWindows; ++k)
    script += R"js(, {"time_frames": 30}, {"wait_file": "window-)js" + std::to_string(k) +
              R"js(", "timeout_frames": 100000})js";
  script += "]}";
  auto child = start(script);
  ASSERT_TRUE(child.has_value());
  const int pid = child->pid();
  const auto stop = [&] {
    child->signal(SIGKILL);
    (void)child->wait();
  };

  auto dump = dump_with_steps(out, 4, 120s);
  if (!dump) stop();
  ASSERT_TRUE(dump.has_value()) << "the program did not reach the drop: " << slurp(out / "state.json");
  const std::string refused(dump->as_array()[2].find("state")->find("status")->as_string());
  EXPECT_NE(refused.find(vast.string() + " is 100000x100000, which is more than Quarn can decode"), std::string::npos)
      << refused;
  const std::uint64_t resident_before_kb = status_kb(pid, "VmRSS");
  std::ofstream(out / "before-drop") << "";

  // Window k is step 6 + 2k of the dump.
  bool inspected = false;
  std::optional<int> decoded_in;
  std::optional<Rect> canvas;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  int k = 0;
  for (; k < kWindows && std::chrono::steady_clock::now() < deadline; ++k) {
    dump = dump_with_steps(out, std::size_t(6 + 2 * k + 1), 120s);
    if (!dump) break;
    const json::Value& window = dump->as_array()[std::size_t(6 + 2 * k)];
    const json::Value& state = *window.find("state");
    const bool landed = state.find("playback")->find("stills_decoded")->number_as_f64() >= 1.0;
    // Placed, selected and inspected (its rectangle from its header) before its decode,
    // which takes seconds, has landed.
    if (!landed && state.find("clips")->number_as_f64() == 1.0 && item_rect(window, "Crop.left").has_value())
      inspected = true;
    if (!decoded_in && landed) decoded_in = k;
    // One whole window after the one in which the decode landed: the picture is up.
    if (decoded_in && k > *decoded_in) {
      canvas = picture_rect(window);
      break;
    }
    std::ofstream(out / ("window-" + std::to_string(k))) << "";
  }
  const std::uint64_t peak_kb = status_kb(pid, "VmHWM");
  // Read while the program waits for the window file it has not been given.
  const auto colour = canvas ? shown_in_window(pid, canvas->cx(), canvas->cy()) : std::nullopt;
  stop();

  ASSERT_TRUE(decoded_in.has_value()) << "the still was not decoded within " << k << " windows";
  EXPECT_TRUE(inspected) << "the Inspector did not show the placed still while it decoded";
  // The whole program, and what the still cost it: a decode that held the picture at
  // its full size costs 363 MB at least.
  ASSERT_GT(resident_before_kb, 0u);
  EXPECT_LT(peak_kb * 1024, std::uint64_t{1000} * 1000 * 1000) << peak_kb << " kB";
  EXPECT_LT((peak_kb - std::min(peak_kb, resident_before_kb)) * 1024, std::uint64_t{kSide} * kSide * 3)
      << "peak " << peak_kb << " kB against " << resident_before_kb << " kB before the drop";
  // At its own size it covers the frame: its colour fills the middle of the preview.
  ASSERT_TRUE(canvas.has_value()) << "no preview canvas drawn";
  ASSERT_TRUE(colour.has_value()) << "the window could not be read";
  EXPECT_TRUE(near(*colour, {0x1E, 0x90, 0xC8})) << shown(*colour);
}

}  // namespace
}  // namespace quarn_test
