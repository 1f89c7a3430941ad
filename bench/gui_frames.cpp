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
// the same project is scrolled for as many, alternating; it prints p50 and p99 of
// both.
//
// Usage: quarn_bench_gui_frames [--rounds N] [--frames N] [--warmup N] [--clips N]
#include <algorithm>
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

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Options {
  int rounds = 4;
  int frames = 300;
  int warmup = 60;
  int clips = 0;  // 0: the dock against its stand-in; else the editing comparison
};

// What one run of the program does besides timing, for the editing comparison.
struct EditRun {
  fs::path media;  // the clips' source file
  bool drag = false;
};

struct Failure {
  std::string text;
};

struct RunResult {
  std::vector<double> ms;
  std::string renderer;
  double preview_renders = 0;  // compositions of the preview during the timed step
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string load_average() {
  std::string text = slurp("/proc/loadavg");
  // The first three fields: the 1, 5 and 15 minute averages.
  std::size_t end = 0;
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = text.find(' ', end + 1);
  return text.substr(0, end);
}

// The timeline's defaults place the first video lane under the ruler, right of the
// track headers, at 100 pixels a second; the clip from 2 s to 2.5 s is away from the
// playhead, so the preview's picture stays as it is while it moves.
std::string edit_script(const Options& o, bool drag) {
  const std::string timed =
      drag ? "{\"drag\": \"timeline_view\", \"from\": [365, 68], \"dx\": 150, \"timed\": true, \"frames\": " +
                 std::to_string(o.frames) + "}"
           : "{\"scroll\": \"timeline_view\", \"from\": [600, 68], \"dx\": -1, \"timed\": true, \"frames\": " +
                 std::to_string(o.frames) + "}";
  return "{\"max_frames\": " + std::to_string(o.warmup + o.frames + 3000) +
         ", \"steps\": [{\"frame\": 30, \"click\": \"Recover\"}, {\"frame\": " + std::to_string(o.warmup) +
         ", \"key\": \"Escape\"}, " + timed + "]}";
}

void write_edit_project(const fs::path& config, const Options& o, const EditRun& edit) {
  const quarn::core::Project project = quarn::bench::big_project(o.clips, edit.media.string());
  const std::string text = quarn::core::project_file_text(project, config / "bench.quarn");
  fs::create_directories(config / "state" / "recovery");
  (void)quarn::ui::write_recovery_snapshot(config / "state" / "recovery", "bench", std::nullopt, text);
}

std::expected<RunResult, Failure> run_once(const fs::path& dir, bool stand_in, const Options& o,
                                           const std::optional<EditRun>& edit = std::nullopt) {
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "cache");
  fs::create_directories(dir / "out");
  // A fixed window size: not maximised at start. No proxy transcode and no update
  // check: the project's media would start a proxy job whose ffmpeg runs beside the
  // frames being timed, and both programs must do the same work.
  std::ofstream(dir / "config" / "settings.json")
      << R"({"version": 1, "window": {"start_maximized": false}, "proxy": {"quality": "Off"},)"
         R"( "update": {"check_on_startup": false}})";
  const int max_frames = o.warmup + o.frames + 600;
  if (edit) {
    write_edit_project(dir / "config", o, *edit);
    std::ofstream(dir / "out" / "script.json") << edit_script(o, edit->drag);
  } else {
    std::ofstream(dir / "out" / "script.json")
        << "{\"max_frames\": " << max_frames << ", \"dock_stand_in\": " << (stand_in ? "true" : "false")
        << ", \"steps\": [{\"time_frames\": " << o.frames << ", \"frame\": " << o.warmup << "}]}";
  }
  ::setenv("QUARN_CONFIG_DIR", (dir / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (dir / "cache").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT", (dir / "out" / "script.json").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT_OUT", (dir / "out").c_str(), 1);
  ::setenv("SDL_DISKAUDIOFILE", (dir / "audio.raw").c_str(), 1);

  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(command);
  if (!child) return std::unexpected(Failure{"cannot start the program: " + child.error().message()});
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  std::optional<quarn::platform::ExitStatus> status;
  while (!status) {
    auto s = child->try_wait();
    if (!s) return std::unexpected(Failure{"cannot wait for the program: " + s.error().message()});
    status = *s;
    if (!status && std::chrono::steady_clock::now() > deadline) {
      child->signal(SIGKILL);
      (void)child->wait();
      return std::unexpected(Failure{"the program did not end within 300 s"});
    }
    if (!status) std::this_thread::sleep_for(20ms);
  }
  if (!status->success())
    return std::unexpected(Failure{"the program ended with status " + std::to_string(status->code) +
                                   (status->signal != 0 ? " (signal " + std::to_string(status->signal) + ")" : "")});

  const std::string text = slurp(dir / "out" / "state.json");
  auto dump = quarn::core::json::parse_in_file_order(text);
  if (!dump || !dump->is_array() || dump->as_array().empty())
    return std::unexpected(Failure{"no state dump in " + (dir / "out").string()});
  const auto& step = dump->as_array().back();
  const auto* times = step.find("frame_times_ms");
  const auto* drawable = step.find("drawable");
  const auto* renderer = step.find("gl_renderer");
  if (times == nullptr || !times->is_array() || drawable == nullptr || renderer == nullptr)
    return std::unexpected(Failure{"the dump holds no frame times"});
  const auto& size = drawable->as_array();
  if (size.size() != 2 || size[0].number_as_f64() != 1440.0 || size[1].number_as_f64() != 900.0)
    return std::unexpected(Failure{"the window was not 1440x900"});
  RunResult result;
  result.renderer = renderer->as_string();
  for (const auto& t : times->as_array()) result.ms.push_back(t.number_as_f64());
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
    if (clips == nullptr || clips->number_as_f64() != static_cast<double>(o.clips / 2 * 2))
      return std::unexpected(
          Failure{"the project was not recovered: " + (state != nullptr && state->find("status") != nullptr
                                                           ? std::string(state->find("status")->as_string())
                                                           : std::string("no state"))});
  }
  if (result.ms.size() != static_cast<std::size_t>(o.frames))
    return std::unexpected(Failure{"the dump holds " + std::to_string(result.ms.size()) + " frame times"});
  fs::remove_all(dir);
  return result;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

double mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); }

struct Variant {
  const char* name;
  bool stand_in;
  std::vector<double> all;
  std::vector<double> run_medians;
};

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
  std::vector<double> drag, scroll;
  std::string renderer;
  std::printf("%d clips, %d rounds of %d frames, load average before: %s\n", o.clips, o.rounds, o.frames,
              load_average().c_str());
  for (int round = 0; round < o.rounds; ++round) {
    bool order[2] = {true, false};
    if (round % 2 == 1) std::swap(order[0], order[1]);
    for (const bool d : order) {
      auto r = run_once(root / "run", false, o, EditRun{media, d});
      if (!r) {
        // The run's folder stays for a look at its dump and logs.
        std::fprintf(stderr, "%s, round %d: %s (see %s)\n", d ? "drag" : "scroll", round + 1, r.error().text.c_str(),
                     (root / "run").c_str());
        return 1;
      }
      renderer = r->renderer;
      auto& into = d ? drag : scroll;
      into.insert(into.end(), r->ms.begin(), r->ms.end());
      std::printf("  round %d  %-8s p50 %7.3f ms  p99 %7.3f ms, preview composed %.0f times\n", round + 1,
                  d ? "drag" : "scroll", percentile(r->ms, 0.5), percentile(r->ms, 0.99), r->preview_renders);
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);
  std::printf("GL renderer: %s; window 1440x900\n", renderer.c_str());
  std::printf("%-30s %10s %10s %10s %10s\n", "frames (ms)", "p50", "p99", "mean", "max");
  print_row("dragging a clip", drag);
  print_row("scrolling the timeline", scroll);
  std::printf("ratio drag / scroll: p50 %.3f, p99 %.3f\n", percentile(drag, 0.5) / percentile(scroll, 0.5),
              percentile(drag, 0.99) / percentile(scroll, 0.99));
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = false;
    if (a == "--rounds") ok = quarn::bench::read_count(a, value, 1, 100000, o.rounds);
    if (a == "--frames") ok = quarn::bench::read_count(a, value, 1, 100000, o.frames);
    if (a == "--warmup") ok = quarn::bench::read_count(a, value, 0, 100000, o.warmup);
    if (a == "--clips") ok = quarn::bench::read_count(a, value, 2, 100000, o.clips);
    if (!ok) {
      std::fprintf(stderr, "usage: quarn_bench_gui_frames [--rounds N] [--frames N] [--warmup N] [--clips N]\n");
      return 2;
    }
    ++i;
  }
  if (!quarn::bench::driven_display_ready(QUARN_EXE_HAS_DRIVER, "times it")) return 2;
  ::setenv("SDL_AUDIODRIVER", "disk", 0);

  const fs::path root = quarn::bench::scratch_root("quarn-bench-gui-frames");
  if (o.clips > 0) return run_edit_comparison(root, o);
  Variant dock{"dock (Default layout)", false, {}, {}};
  Variant window{"one window for the dock", true, {}, {}};
  const std::string load_before = load_average();
  std::string renderer;
  std::printf("%d rounds of %d frames after %d warm-up frames, load average before: %s\n", o.rounds, o.frames, o.warmup,
              load_before.c_str());
  for (int round = 0; round < o.rounds; ++round) {
    // Alternating which goes first keeps a slow drift of the machine out of the ratio.
    Variant* order[2] = {&dock, &window};
    if (round % 2 == 1) std::swap(order[0], order[1]);
    for (Variant* v : order) {
      auto r = run_once(root / "run", v->stand_in, o);
      if (!r) {
        std::fprintf(stderr, "%s, round %d: %s\n", v->name, round + 1, r.error().text.c_str());
        fs::remove_all(root);
        return 1;
      }
      renderer = r->renderer;
      v->run_medians.push_back(percentile(r->ms, 0.5));
      v->all.insert(v->all.end(), r->ms.begin(), r->ms.end());
      std::printf("  round %d  %-24s median %7.3f ms\n", round + 1, v->name, v->run_medians.back());
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);

  std::printf("GL renderer: %s; window 1440x900\n", renderer.c_str());
  std::printf("%-26s %10s %10s %10s %10s\n", "frames (ms)", "median", "mean", "p95", "min");
  for (const Variant* v : {&dock, &window}) {
    std::printf("%-26s %10.3f %10.3f %10.3f %10.3f\n", v->name, percentile(v->all, 0.5), mean(v->all),
                percentile(v->all, 0.95), *std::min_element(v->all.begin(), v->all.end()));
  }
  std::printf("ratio dock / one window: median %.3f, mean %.3f, p95 %.3f\n",
              percentile(dock.all, 0.5) / percentile(window.all, 0.5), mean(dock.all) / mean(window.all),
              percentile(dock.all, 0.95) / percentile(window.all, 0.95));
  std::printf("load average after: %s\n", load_average().c_str());
  if (renderer.find("llvmpipe") == std::string::npos)
    std::printf("note: the renderer is not llvmpipe; these are not the software renderer's times\n");
  return 0;
}
