// The real program exports under Xvfb: a generated 2-second clip dropped on the
// window, the Sequence & Export tab brought forward, "Start Export" clicked, the save
// dialog answered by a stand-in zenity on PATH, the job row seen while the job runs,
// and the written file checked with ffprobe. The pane at its default width shows its
// fields whole, and a click whose press and release come in one frame opens a combo.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "picture.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/ui/dock/layout.hpp"
#include "quarn/ui/dock/layout_file.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "run_quarn.hpp"

namespace quarn_test {
namespace {

const Value* item_labelled(const Value& step, const std::regex& pattern) {
  for (const auto& item : step.find("items")->as_array())
    if (std::regex_match(std::string(item.find("label")->as_string()), pattern)) return &item;
  return nullptr;
}

// A sandbox with a generated 2-second clip, a stand-in zenity on PATH that answers
// the save dialog with `output`, and a dock whose Sequence & Export pane joins the
// Preview's wide group, where the whole pane fits. Proxies are off: a proxy's status
// line could replace the export's before the script reads it.
class ExportProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARN_NEEDS_DISPLAY();
    sandbox.write_settings(kWindowed, R"("proxy": {"quality": "Off"})");
    quarn::ui::DockLayout layout = quarn::ui::default_dock_layout();
    ASSERT_TRUE(quarn::ui::move_tab(layout, quarn::ui::Pane::Export, {.group = quarn::ui::Pane::Preview}));
    std::ofstream(sandbox.config() / "layout.json") << quarn::ui::write_dock_layout_json(layout);
    auto made = quarn::test::make_media(quarn::test::split_args(
        "-f lavfi -i testsrc2=size=320x180:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
        "-pix_fmt yuv420p -c:v libx264 -c:a aac " +
        clip.string()));
    ASSERT_TRUE(made.has_value()) << made.error().message();
    fs::create_directories(output.parent_path());
    zenity.emplace(base / "bin", output);
    fs::create_directories(out);
  }

  // Makes the program's ffmpeg read the export's picture pipe at a quarter of the
  // sequence's frame rate, so that the export lasts four times the clip on any
  // machine: a fast one otherwise finishes before a click on its Cancel lands.
  void pace_the_encoder() {
    const std::string real = capture({"sh", "-c", "command -v ffmpeg"});
    ASSERT_FALSE(real.empty());
    paced_ffmpeg = base / "paced-ffmpeg";
    const std::string ffmpeg = first_line(real);
    write_script(paced_ffmpeg, "#!/bin/sh\ncase \" $* \" in\n  *\" rawvideo \"*) exec '" + ffmpeg +
                                   "' -readrate 0.25 \"$@\" ;;\nesac\nexec '" + ffmpeg + "' \"$@\"\n");
  }

  // The steps that bring the Sequence & Export tab forward and drop the clip on the
  // window, each followed by a comma. The tab is clicked first so that the drop lands
  // with the pointer over the pane, not wherever an earlier test left it: over the
  // timeline it would place the clip at the time under the pointer.
  [[nodiscard]] std::string import_steps() const {
    return click_drawn("Sequence & Export") + R"js(
        {"drop": ")js" +
           clip.string() + R"js("},
        {"wait_status": "Imported 1 file(s)", "timeout_frames": 3000},)js";
  }

  // Runs the program on the steps that import the clip and start the export, then
  // `rest`; the state dump's steps, empty when the script did not finish.
  std::vector<Value> run(const std::string& rest) {
    if (!paced_ffmpeg.empty()) ::setenv("QUARN_FFMPEG", paced_ffmpeg.c_str(), 1);
    auto child = spawn_with_script(R"js({"max_frames": 100000, "steps": [)js" + import_steps() + R"js(
        {"screenshot": "pane.png"},
        {"click": "Start Export"},
        {"wait_status_prefix": "Exporting to ", "timeout_frames": 600},
        )js" + rest + "]}",
                                   out);
    ::unsetenv("QUARN_FFMPEG");
    EXPECT_TRUE(child.has_value());
    if (!child) return {};
    const auto finished = finish_script(*child, out);
    EXPECT_TRUE(finished.dump.has_value());
    std::string seen;
    for (const auto& step : finished.steps()) {
      seen += std::string(step.find("kind")->as_string()) + " " + std::string(step.find("target")->as_string()) +
              " -> " + std::string(step.find("state")->find("status")->as_string()) + "\n";
    }
    EXPECT_EQ(finished.code, 0) << "the script did not finish after:\n" << seen;
    if (finished.code != 0) return {};
    return {finished.steps().begin(), finished.steps().end()};
  }

  Sandbox sandbox;
  const fs::path base = sandbox.root();
  const fs::path clip = base / "clip.mp4";
  const fs::path output = base / "exports" / "final.mp4";
  const fs::path out = base / "out";
  fs::path paced_ffmpeg;
  std::optional<StandInZenity> zenity;
};

TEST_F(ExportProgram, StartExportWritesTheSequenceAndShowsTheJobRow) {
  // The end is waited for with the program pacing its own frames, as it does with no
  // driver: the finished job must wake it.
  const std::vector<Value> steps =
      run(R"({"screenshot": "running.png"}, {"wait_status_prefix": "Exported ", "paced_seconds": 600})");
  ASSERT_EQ(steps.size(), 9u);

  // While running: the export bar "{done}/{total}" and Cancel are in the job row.
  const Value& running = steps[7];
  EXPECT_TRUE(running.find("state")->find("export_running")->as_bool());
  const Value* bar = item_labelled(running, std::regex(R"(\d+/\d+)"));
  ASSERT_NE(bar, nullptr) << "no export bar while the job runs";
  EXPECT_NE(item_labelled(running, std::regex("Cancel")), nullptr);
  const auto shot = load_png(out / "running.png");
  ASSERT_TRUE(shot.has_value());
  const int width = shot->width, height = shot->height;
  const auto& r = bar->find("rect")->as_array();
  const int x0 = static_cast<int>(r[0].number_as_f64()), y0 = static_cast<int>(r[1].number_as_f64());
  const int x1 = static_cast<int>(r[2].number_as_f64()), y1 = static_cast<int>(r[3].number_as_f64());
  ASSERT_TRUE(0 <= x0 && x0 < x1 && x1 <= width && 0 <= y0 && y0 < y1 && y1 <= height);
  EXPECT_GE(y0, height - 40) << "the bar sits in the status bar";
  // The bar's frame is drawn: its inside differs from the panel just left of it.
  const auto at = [&](int x, int y) { return shot->at(static_cast<float>(x), static_cast<float>(y)); };
  const int mid = (y0 + y1) / 2;
  EXPECT_NE(at(x0 + 3, mid), at(std::max(x0 - 3, 0), mid)) << "no bar drawn at its logged place";

  // Finished: the status names the frames, and ffprobe finds them in the file.
  const Value& last = steps[8];
  const std::string final_status(last.find("state")->find("status")->as_string());
  EXPECT_FALSE(last.find("state")->find("export_running")->as_bool());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(final_status, m, std::regex(R"(Exported (\d+) frames to (.*) \([0-9.]+x realtime\))")))
      << final_status;
  EXPECT_EQ(m[2].str(), output.string());
  ASSERT_TRUE(fs::exists(output));
  const std::string probe =
      capture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
               "stream=codec_name,nb_read_frames,r_frame_rate", "-of", "default=nw=1", output.string()});
  std::smatch f, rate;
  ASSERT_TRUE(std::regex_search(probe, f, std::regex(R"(nb_read_frames=(\d+))"))) << probe;
  ASSERT_TRUE(std::regex_search(probe, rate, std::regex(R"(r_frame_rate=(\d+)/(\d+))"))) << probe;
  EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
  EXPECT_EQ(f[1].str(), m[1].str()) << probe;
  const double fps = std::stod(rate[1].str()) / std::stod(rate[2].str());
  EXPECT_EQ(std::stoll(f[1].str()), std::llround(2.0 * fps)) << probe;
}

// The export's encoder here never ends by itself: it writes its process id and waits
// on a FIFO that nobody opens for writing, whatever becomes of its input. (The real
// ffmpeg ends soon after its writer dies, which would hide a child left running.)
// SIGKILL of the program must take it along, and the output keeps the earlier file.
TEST_F(ExportProgram, SigkillDuringAnExportLeavesNoEncoderAndTheEarlierFile) {
  const std::string real = capture({"sh", "-c", "command -v ffmpeg"});
  ASSERT_FALSE(real.empty());
  const fs::path fifo = base / "never-written";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path encoder_pid = base / "encoder.pid";
  const fs::path stalling = base / "stalling-ffmpeg";
  write_script(stalling, "#!/bin/sh\ncase \" $* \" in\n  *\" rawvideo \"*) echo $$ >'" + encoder_pid.string() +
                             "'; read -r _ <'" + fifo.string() + "'; exit 1 ;;\nesac\nexec '" + first_line(real) +
                             "' \"$@\"\n");
  const std::string earlier = "an earlier export";
  std::ofstream(output, std::ios::binary) << earlier;
  ::setenv("QUARN_FFMPEG", stalling.c_str(), 1);
  auto child = spawn_with_script(R"js({"max_frames": 100000, "steps": [)js" + import_steps() + R"js(
      {"click": "Start Export"},
      {"wait_status_prefix": "Exported ", "timeout_frames": 60000}]})js",
                                 out);
  ::unsetenv("QUARN_FFMPEG");
  ASSERT_TRUE(child.has_value());
  // The shell writes its id in one write, so a read sees all of it or nothing.
  int encoder = 0;
  ASSERT_TRUE(wait_until([&] { return (encoder = std::atoi(slurp(encoder_pid).c_str())) != 0; },
                         std::chrono::seconds(120), std::chrono::milliseconds(50)))
      << "no export started; the script so far: " << slurp(out / "state.json");
  child->signal(SIGKILL);
  (void)child->wait();
  // Gone, or a zombie that nobody reaps (the sandbox's init may not).
  const auto ended = [&] { return process_ended(encoder); };
  EXPECT_TRUE(wait_until(ended, std::chrono::seconds(30))) << "the export's encoder survived the program";
  if (!ended()) ::kill(encoder, SIGKILL);
  EXPECT_EQ(slurp(output), earlier);
}

TEST_F(ExportProgram, CancelInTheJobRowStopsTheExport) {
  pace_the_encoder();
  const std::vector<Value> steps =
      run(R"({"click": "Cancel"}, {"wait_status_prefix": "Export canceled after ", "timeout_frames": 3000})");
  ASSERT_EQ(steps.size(), 9u);
  const Value& last = steps[8];
  EXPECT_FALSE(last.find("state")->find("export_running")->as_bool());
  std::smatch m;
  const std::string status(last.find("state")->find("status")->as_string());
  ASSERT_TRUE(std::regex_match(status, m, std::regex(R"(Export canceled after (\d+) frames)"))) << status;
  // The whole sequence is 120 frames (2 s at 60 fps); a prompt cancel stops well before.
  EXPECT_LT(std::stoll(m[1].str()), 100) << status;
}

// An export left alone is drawn at its progress's pace, not the display's: while the
// job runs the program paces its own frames (the driver forces none) and asks for one
// a poll interval apart, woken sooner only by what shows something new. The bound
// grows with the seconds the export took, so a slower machine only draws fewer; the
// encoder reads at a quarter of the rate, so the export lasts at least 8 s, long
// enough for a loop drawing at the display's rate to overrun it many times over.
TEST_F(ExportProgram, AnExportLeftAloneIsDrawnAtItsProgressPace) {
  pace_the_encoder();
  ::setenv("QUARN_LOG", "warn,quarn=info,quarn_ui::shell=trace", 1);
  const std::vector<Value> steps = run(R"({"wait_status_prefix": "Exported ", "paced_seconds": 600})");
  ::unsetenv("QUARN_LOG");
  ASSERT_EQ(steps.size(), 8u);
  const Value& done = steps[7];
  std::smatch m;
  const std::string status(done.find("state")->find("status")->as_string());
  ASSERT_TRUE(std::regex_match(status, m, std::regex(R"(Exported (\d+) frames to .*)"))) << status;
  const double frames = done.find("frame")->number_as_f64() - steps[6].find("frame")->number_as_f64();
  ASSERT_NE(done.find("waited_seconds"), nullptr);
  const double seconds = done.find("waited_seconds")->number_as_f64();
  EXPECT_LE(frames, 10.0 * seconds + 10.0) << frames << " frames drawn in " << seconds << " s";
  RecordProperty("export_frames_drawn", static_cast<int>(frames));
  std::printf("export of %s pictures: %.0f frames drawn in %.1f s\n", m[1].str().c_str(), frames, seconds);

  // What those frames drew: on Xvfb's software GL the window keeps its back buffer, so
  // a frame whose only change is the job's progress draws that, not the window.
  const long first = static_cast<long>(steps[6].find("frame")->number_as_f64());
  const long last = static_cast<long>(done.find("frame")->number_as_f64());
  static const std::regex line(R"(Frame ([0-9]+) draws ([^\n]*))"), box(R"(([0-9]+)x([0-9]+) at)");
  const std::string logs = sandbox.logs();
  std::vector<double> areas;
  double window = 0;  // the first frames are drawn whole
  for (auto it = std::sregex_iterator(logs.begin(), logs.end(), line); it != std::sregex_iterator(); ++it) {
    // A frame may draw a few boxes apart: "640x32 at (0, 448) and 32x400 at (500, 20)".
    const std::string boxes = (*it)[2].str();
    double area = 0;
    for (auto b = std::sregex_iterator(boxes.begin(), boxes.end(), box); b != std::sregex_iterator(); ++b)
      area += std::stod((*b)[1].str()) * std::stod((*b)[2].str());
    window = std::max(window, area);
    const long n = std::stol((*it)[1].str());
    if (n > first && n <= last) areas.push_back(area);
  }
  std::vector<double> shares;
  for (const double a : areas) shares.push_back(a / std::max(window, 1.0));
  ASSERT_GE(shares.size(), 5u) << "the shell's frames during the export are not in the log";
  std::sort(shares.begin(), shares.end());
  const double median = shares[shares.size() / 2];
  EXPECT_LT(median, 0.1) << "a frame during the export drew " << median * 100 << "% of the window, at the median";
  RecordProperty("export_frame_share_per_mille", static_cast<int>(median * 1000));
  std::printf("frames during the export drew %.2f%% of the window at the median (%zu frames)\n", median * 100,
              shares.size());
}

float coordinate(const Value& item, std::size_t i) {
  return static_cast<float>(item.find("rect")->as_array()[i].number_as_f64());
}

// The default layout on the maximised 1920 x 1080 window gives the pane about 126
// points: every item of it stays inside, no white text pixel lies at its edge (cut
// text ends there), and a click with its press and release in one frame, as a quick
// hand gives between two frames, opens the Format list where it is then drawn.
TEST(ExportPaneProgram, DefaultWidthShowsEveryFieldAndAOneFrameClickOpensAList) {
  QUARN_NEEDS_DISPLAY();
  Sandbox sandbox;
  const fs::path out = sandbox.folder("out");
  const auto run =
      run_script(R"({"max_frames": 100000, "steps": [)" + click_drawn("Sequence & Export") + std::string(kSettled) + R"(
      {"screenshot": "pane.png"},
      {"click": "export_container", "same_frame": true},
      {"wait_item": "WebM", "timeout_frames": 30},
      {"screenshot": "open.png"}]})",
                 out);
  ASSERT_EQ(run.code, 0) << run.text.substr(0, 2000);
  const auto steps = run.steps();
  ASSERT_EQ(steps.size(), 7u);

  // The pane: from its first heading to the separators right of it and below it.
  const Value& shown = steps[3];
  const Value* heading = item_labelled(shown, std::regex("Sequence"));
  const Value* beside = item_labelled(shown, std::regex("dock-separator-0-1"));
  const Value* below = item_labelled(shown, std::regex("dock-separator-0-0"));
  ASSERT_NE(heading, nullptr);
  ASSERT_NE(beside, nullptr);
  ASSERT_NE(below, nullptr);
  const float left = coordinate(*heading, 0), top = coordinate(*heading, 1), right = coordinate(*beside, 0);
  const float floor = coordinate(*below, 1);
  ASSERT_LT(right - left, 140.0f) << "the default layout's pane is narrow";
  float bottom = top;
  for (const auto& item : shown.find("items")->as_array()) {
    const float x0 = coordinate(item, 0), y0 = coordinate(item, 1);
    if (x0 < left || x0 >= right || y0 < top || y0 >= floor) continue;
    EXPECT_LE(coordinate(item, 2), right + 0.5f) << item.find("label")->as_string() << " sticks out of the pane";
    bottom = std::min(floor, std::max(bottom, coordinate(item, 3)));
  }
  const auto pane = load_png(out / "pane.png");
  ASSERT_TRUE(pane.has_value());
  // The pane's scroll bar sits at its right edge; text is cut at the content's edge
  // just left of it, or at the pane's edge when there is none.
  int white = 0;
  for (int y = static_cast<int>(top); y < static_cast<int>(bottom) && y < pane->height; ++y) {
    for (float x : {right - 8.0f, right - 7.0f, right - 2.0f, right - 1.0f}) {
      const auto c = pane->at(x, static_cast<float>(y));
      if (c[0] > 200 && c[1] > 200 && c[2] > 200) {
        ++white;
        ADD_FAILURE() << "a text pixel at " << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(white, 0) << "text reaches the pane's edge";

  // The list opened by the one-frame click, drawn over the pane.
  const Value* webm = item_labelled(steps[6], std::regex("WebM"));
  ASSERT_NE(webm, nullptr) << "the Format list did not open";
  const auto open = load_png(out / "open.png");
  ASSERT_TRUE(open.has_value());
  int changed = 0, text = 0;
  for (float y = coordinate(*webm, 1); y < coordinate(*webm, 3); ++y) {
    for (float x = coordinate(*webm, 0); x < std::min(coordinate(*webm, 2), static_cast<float>(open->width)); ++x) {
      const auto c = open->at(x, y);
      changed += c != pane->at(x, y);
      text += c[0] > 200 && c[1] > 200 && c[2] > 200;
    }
  }
  EXPECT_GT(text, 10) << "no entry text where the list is logged";
  EXPECT_GT(changed, 50) << "the screenshot shows no list";
}

}  // namespace
}  // namespace quarn_test
