// Whole GUI frames of the real program, each timed from the start of its input to a
// glFinish after its swap, on Mesa's software GL at 1440x900 with the Default layout
// and no media, against the same program with one plain window in the dock's place.
// Runs of the two alternate in one run of this program; every run starts afresh
// (new configuration and cache folders). Needs an X display (scripts/gui-env.sh)
// and a build of the program with the UI driver.
//
// With --clips N it times editing instead: a project of N clips (linked video and
// audio on two tracks, the video from a small file that ffmpeg makes) is recovered
// into the program, a clip is dragged along the timeline for `frames` frames, and
// the same project is scrolled for as many; the same drag on the empty editor (no
// project recovered) is the reference. The three rotate through the rounds; it prints
// p50 and p99 of each and the drag's ratios to the empty editor's.
//
// Usage: quarn_bench_gui_frames [--rounds N] [--frames N] [--warmup N] [--clips N]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "quarn/core/document/project_load.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/ui/app/recovery.hpp"
#include "support/big_project.hpp"
#include "support/gui_bench.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Options : quarn::bench::FrameCounts {
  int clips = 0;  // 0: the dock against its stand-in; else the editing comparison
};

// What one run of the program does besides timing, for the editing comparison.
struct EditRun {
  fs::path media;  // the clips' source file
  bool drag = false;
  bool empty = false;  // no project: the editor as it starts
};

using quarn::bench::load_average;
using quarn::bench::mean;
using quarn::bench::percentile;
using quarn::bench::RunFailure;

struct RunResult {
  quarn::bench::TimedFrames frames;
  double preview_renders = 0;  // compositions of the preview during the timed step
};

// The timeline's defaults place the first video lane under the ruler, right of the
// track headers, at 100 pixels a second; the clip from 2 s to 2.5 s is away from the
// playhead, so the preview's picture stays as it is while it moves.
std::string edit_script(const Options& o, bool drag, bool empty) {
  const std::string timed =
      drag ? "{\"drag\": \"timeline_view\", \"from\": [365, 68], \"dx\": 150, \"timed\": true, \"frames\": " +
                 std::to_string(o.frames) + "}"
           : "{\"scroll\": \"timeline_view\", \"from\": [600, 68], \"dx\": -1, \"timed\": true, \"frames\": " +
                 std::to_string(o.frames) + "}";
  return "{\"max_frames\": " + std::to_string(o.warmup + o.frames + 3000) + ", \"steps\": [" +
         (empty ? std::string() : std::string("{\"frame\": 30, \"click\": \"Recover\"}, ")) +
         "{\"frame\": " + std::to_string(o.warmup) + ", \"key\": \"Escape\"}, " + timed + "]}";
}

void write_edit_project(const fs::path& config, const Options& o, const EditRun& edit) {
  const quarn::core::Project project = quarn::bench::big_project(o.clips, edit.media.string());
  const std::string text = quarn::core::project_file_text(project, config / "bench.quarn");
  fs::create_directories(config / "state" / "recovery");
  (void)quarn::ui::write_recovery_snapshot(config / "state" / "recovery", "bench", std::nullopt, text);
}

std::expected<RunResult, RunFailure> run_once(const fs::path& dir, bool stand_in, const Options& o,
                                              const std::optional<EditRun>& edit = std::nullopt) {
  // A fixed window size: not maximised at start. No proxy transcode and no update
  // check: the project's media would start a proxy job whose ffmpeg runs beside the
  // frames being timed, and both programs must do the same work.
  const std::string script = edit ? edit_script(o, edit->drag, edit->empty)
                                  : "{\"max_frames\": " + std::to_string(o.warmup + o.frames + 600) +
                                        ", \"dock_stand_in\": " + (stand_in ? "true" : "false") +
                                        ", \"steps\": [{\"time_frames\": " + std::to_string(o.frames) +
                                        ", \"frame\": " + std::to_string(o.warmup) + "}]}";
  quarn::bench::prepare_run(dir,
                            R"({"version": 1, "window": {"start_maximized": false}, "proxy": {"quality": "Off"},)"
                            R"( "update": {"check_on_startup": false}})",
                            script);
  if (edit && !edit->empty) write_edit_project(dir / "config", o, *edit);
  auto dump = quarn::bench::run_to_dump(QUARN_EXE, dir / "out", 300s);
  if (!dump) return std::unexpected(dump.error());
  const auto& step = dump->as_array().back();
  auto frames = quarn::bench::timed_frames(step, o.frames);
  if (!frames) return std::unexpected(frames.error());
  RunResult result{std::move(*frames)};
  if (edit) {
    const auto renders = [](const quarn::core::json::Value& v) {
      const auto* st = v.find("state");
      const auto* pb = st != nullptr ? st->find("playback") : nullptr;
      const auto* n = pb != nullptr ? pb->find("preview_renders") : nullptr;
      return n != nullptr ? n->number_as_f64() : 0.0;
    };
    const auto& steps = dump->as_array();
    result.preview_renders = renders(step) - (steps.size() >= 2 ? renders(steps[steps.size() - 2]) : 0.0);
    // The editing steps must have done what they time.
    const auto* state = step.find("state");
    const auto* clips = state != nullptr ? state->find("clips") : nullptr;
    const double wanted = edit->empty ? 0.0 : static_cast<double>(o.clips / 2 * 2);
    if (clips == nullptr || clips->number_as_f64() != wanted)
      return std::unexpected(
          RunFailure{"the project was not recovered: " + (state != nullptr && state->find("status") != nullptr
                                                              ? std::string(state->find("status")->as_string())
                                                              : std::string("no state"))});
  }
  fs::remove_all(dir);
  return result;
}

void print_row(const char* name, const std::vector<double>& v) {
  std::printf("%-30s %10.3f %10.3f %10.3f %10.3f\n", name, percentile(v, 0.5), percentile(v, 0.99), mean(v),
              *std::max_element(v.begin(), v.end()));
}

int run_edit_comparison(const fs::path& root, const Options& o) {
  fs::create_directories(root);
  // Long enough for every clip's source span (a quarter second per clip).
  const fs::path media = root / "source.mp4";
  const int seconds = o.clips / 8 + 10;
  if (auto made = quarn::test::make_media(
          quarn::test::split_args("-f lavfi -i testsrc2=size=320x180:rate=30:duration=" + std::to_string(seconds) +
                                  " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + media.string()));
      !made) {
    std::fprintf(stderr, "cannot make the source file: %s\n", made.error().message().c_str());
    return 1;
  }
  struct Kind {
    const char* name;
    bool drag, empty;
    std::vector<double> ms;
  };
  Kind kinds[3] = {{"drag", true, false, {}}, {"scroll", false, false, {}}, {"empty", true, true, {}}};
  std::string renderer;
  std::printf("%d clips, %d rounds of %d frames, load average before: %s\n", o.clips, o.rounds, o.frames,
              load_average().c_str());
  const bool ran = quarn::bench::alternate_rounds(
      o.rounds,
      [&](int which, int round) {
        Kind& kind = kinds[which];
        auto r = run_once(root / "run", false, o, EditRun{media, kind.drag, kind.empty});
        if (!r) {
          // The run's folder stays for a look at its dump and logs.
          std::fprintf(stderr, "%s, round %d: %s (see %s)\n", kind.name, round + 1, r.error().text.c_str(),
                       (root / "run").c_str());
          return false;
        }
        renderer = r->frames.renderer;
        const std::vector<double>& ms = r->frames.ms;
        kind.ms.insert(kind.ms.end(), ms.begin(), ms.end());
        std::printf("  round %d  %-8s p50 %7.3f ms  p99 %7.3f ms, preview composed %.0f times\n", round + 1, kind.name,
                    percentile(ms, 0.5), percentile(ms, 0.99), r->preview_renders);
        std::fflush(stdout);
        return true;
      },
      3);
  if (!ran) return 1;
  fs::remove_all(root);
  const std::vector<double>& drag = kinds[0].ms;
  const std::vector<double>& scroll = kinds[1].ms;
  const std::vector<double>& empty = kinds[2].ms;
  std::printf("GL renderer: %s; window 1440x900\n", renderer.c_str());
  std::printf("%-30s %10s %10s %10s %10s\n", "frames (ms)", "p50", "p99", "mean", "max");
  print_row("dragging a clip", drag);
  print_row("scrolling the timeline", scroll);
  print_row("the same drag, empty editor", empty);
  std::printf("ratio drag / scroll: p50 %.3f, p99 %.3f\n", percentile(drag, 0.5) / percentile(scroll, 0.5),
              percentile(drag, 0.99) / percentile(scroll, 0.99));
  std::printf("ratio drag p99 / empty editor: to its p50 %.3f, to its p99 %.3f\n",
              percentile(drag, 0.99) / percentile(empty, 0.5), percentile(drag, 0.99) / percentile(empty, 0.99));
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const auto flags = quarn::bench::frame_count_flags(o, {{"--clips", 2, 100000, &o.clips}});
  if (!quarn::bench::read_flags(argc, argv, flags)) {
    std::fprintf(stderr, "usage: quarn_bench_gui_frames [--rounds N] [--frames N] [--warmup N] [--clips N]\n");
    return 2;
  }
  if (!quarn::bench::driven_display_ready(QUARN_EXE_HAS_DRIVER, "times it")) return 2;
  ::setenv("SDL_AUDIODRIVER", "disk", 0);

  const fs::path root = quarn::bench::scratch_root("quarn-bench-gui-frames");
  if (o.clips > 0) return run_edit_comparison(root, o);
  std::array<quarn::bench::FrameSet, 2> sets{{{"dock (Default layout)", {}}, {"one window for the dock", {}}}};
  std::string renderer;
  std::printf("%d rounds of %d frames after %d warm-up frames, load average before: %s\n", o.rounds, o.frames, o.warmup,
              load_average().c_str());
  const bool ran = quarn::bench::alternate_rounds(o.rounds, [&](int which, int round) {
    quarn::bench::FrameSet& set = sets[static_cast<std::size_t>(which)];
    auto r = run_once(root / "run", which == 1, o);
    if (!r) {
      std::fprintf(stderr, "%s, round %d: %s\n", set.name.c_str(), round + 1, r.error().text.c_str());
      return false;
    }
    renderer = r->frames.renderer;
    const std::vector<double>& ms = r->frames.ms;
    set.ms.insert(set.ms.end(), ms.begin(), ms.end());
    std::printf("  round %d  %-24s median %7.3f ms\n", round + 1, set.name.c_str(), percentile(ms, 0.5));
    std::fflush(stdout);
    return true;
  });
  fs::remove_all(root);
  if (!ran) return 1;
  quarn::bench::print_frame_table(renderer, sets[0], sets[1], 0.95, true, "dock / one window");
  return 0;
}
