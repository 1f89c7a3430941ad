// Whole GUI frames of the real program with a dialog open, against the same program
// with no dialog open: each run starts afresh (new configuration and cache folders),
// opens the dialog through the driver's clicks, lets it settle for the warm-up and
// times `frames` frames (the driver's `time_frames`: from the start of a frame's
// input to a glFinish after its swap), on Mesa's software GL at 1440x900. Runs of the
// two alternate in one run of this program, the order swapped every round. Needs an X
// display (scripts/gui-env.sh) and a build of the program with the UI driver.
//
// --dialog names the dialog (see kDialogs: the Hub, or Settings on its Cache page);
// --cache-files N fills the cache folder with N small files of cache groups first, so
// that the once-a-second measurement of the cache that either makes shows in the
// slow frames.
//
// Usage: quarn_bench_dialog_frames [--dialog hub|settings-cache] [--rounds N] [--frames N] [--warmup N]
//                                  [--cache-files N]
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

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "support/cache_files.hpp"
#include "support/gui_bench.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A dialog the benchmark can open: the driver steps that open it (each a JSON object
// of the script) and an item label that its body draws, checked in the timed step.
struct Dialog {
  std::string_view name;
  std::vector<std::string_view> opening;
  std::string_view drawn;
};

// Settings needs a drawn frame between its opening and the click on a section: the
// window sizes itself in its first frame, before which its items are not yet placed.
const std::array<Dialog, 2> kDialogs{{
    {"hub", {R"({"click": "QUARN"})"}, "RECENT PROJECTS"},
    {"settings-cache",
     {R"({"click": "File"})", R"({"click": "Settings…"})", R"({"screenshot": "settings.png"})",
      R"({"click": "Cache"})"},
     "cache-budget"},
}};

struct Options : quarn::bench::FrameCounts {
  const Dialog* dialog = &kDialogs[0];
  int cache_files = 0;
};

using quarn::bench::load_average;
using quarn::bench::mean;
using quarn::bench::percentile;
using quarn::bench::RunFailure;
using quarn::bench::TimedFrames;

// The opening steps from frame 30 on, then the timed frames once the warm-up is over.
std::string script(const Options& o, bool open) {
  std::string steps;
  if (open) {
    for (const std::string_view step : o.dialog->opening) {
      std::string s(step);
      if (steps.empty()) s.insert(1, "\"frame\": 30, ");
      steps += s + ", ";
    }
  }
  return "{\"max_frames\": " + std::to_string(o.warmup + o.frames + 1000) + ", \"steps\": [" + steps +
         "{\"time_frames\": " + std::to_string(o.frames) + ", \"frame\": " + std::to_string(o.warmup + 30) + "}]}";
}

bool item_drawn(const quarn::core::json::Value& step, std::string_view label) {
  const auto* items = step.find("items");
  if (items == nullptr || !items->is_array()) return false;
  return std::ranges::any_of(items->as_array(), [&](const quarn::core::json::Value& item) {
    const auto* l = item.find("label");
    return l != nullptr && l->is_string() && l->as_string() == label;
  });
}

std::expected<TimedFrames, RunFailure> run_once(const fs::path& dir, bool open, const Options& o) {
  // A fixed window size: not maximised at start.
  quarn::bench::prepare_run(dir, R"({"version": 1, "window": {"start_maximized": false}})", script(o, open));
  quarn::bench::fill_cache_folder(dir / "cache", o.cache_files);
  auto dump = quarn::bench::run_to_dump(QUARN_EXE, dir / "out", 300s);
  if (!dump) return std::unexpected(dump.error());
  const auto& step = dump->as_array().back();
  auto result = quarn::bench::timed_frames(step, o.frames);
  if (!result) return result;
  // The comparison means nothing unless the dialog was (or was not) there.
  if (item_drawn(step, o.dialog->drawn) != open)
    return std::unexpected(
        RunFailure{std::string(open ? "the dialog was not open" : "a dialog was open") + " in the timed step"});
  fs::remove_all(dir);
  return result;
}

const Dialog* find_dialog(std::string_view name) {
  for (const Dialog& d : kDialogs)
    if (d.name == name) return &d;
  return nullptr;
}

void usage() {
  std::string names;
  for (const Dialog& d : kDialogs) names += (names.empty() ? "" : "|") + std::string(d.name);
  std::fprintf(stderr,
               "usage: quarn_bench_dialog_frames [--dialog %s] [--rounds N] [--frames N] [--warmup N] "
               "[--cache-files N]\n",
               names.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const auto flags = quarn::bench::frame_count_flags(o, {{"--cache-files", 0, 1000000, &o.cache_files}});
  if (!quarn::bench::read_flags(argc, argv, flags, [&](std::string_view flag, const char* value) {
        return flag == "--dialog" && (o.dialog = find_dialog(value)) != nullptr;
      })) {
    usage();
    return 2;
  }
  if (!quarn::bench::driven_display_ready(QUARN_EXE_HAS_DRIVER, "times it")) return 2;
  ::setenv("SDL_AUDIODRIVER", "disk", 0);

  const fs::path root = quarn::bench::scratch_root("quarn-bench-dialog-frames");
  std::array<quarn::bench::FrameSet, 2> sets{
      {{"dialog \"" + std::string(o.dialog->name) + "\" open", {}}, {"no dialog", {}}}};
  std::string renderer;
  std::printf("%d rounds of %d frames after %d warm-up frames, %d cache files, load average before: %s\n", o.rounds,
              o.frames, o.warmup, o.cache_files, load_average().c_str());
  const bool ran = quarn::bench::alternate_rounds(o.rounds, [&](int which, int round) {
    quarn::bench::FrameSet& set = sets[static_cast<std::size_t>(which)];
    auto r = run_once(root / "run", which == 0, o);
    if (!r) {
      std::fprintf(stderr, "%s, round %d: %s (see %s)\n", set.name.c_str(), round + 1, r.error().text.c_str(),
                   (root / "run").c_str());
      return false;
    }
    renderer = r->renderer;
    set.ms.insert(set.ms.end(), r->ms.begin(), r->ms.end());
    std::printf("  round %d  %-26s median %7.3f ms  p99 %7.3f ms\n", round + 1, set.name.c_str(),
                percentile(r->ms, 0.5), percentile(r->ms, 0.99));
    std::fflush(stdout);
    return true;
  });
  if (!ran) return 1;
  fs::remove_all(root);
  quarn::bench::print_frame_table(renderer, sets[0], sets[1], 0.99, false, "dialog / no dialog");
  return 0;
}
