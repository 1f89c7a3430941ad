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

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "support/gui_bench.hpp"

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

struct Options {
  const Dialog* dialog = &kDialogs[0];
  int rounds = 4;
  int frames = 300;
  int warmup = 60;
  int cache_files = 0;
};

struct Failure {
  std::string text;
};

struct RunResult {
  std::vector<double> ms;
  std::string renderer;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string load_average() {
  std::string text = slurp("/proc/loadavg");
  std::size_t end = 0;
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = text.find(' ', end + 1);
  return text.substr(0, end);
}

// Five files per source, as the ingest leaves them.
void fill_cache(const fs::path& dir, int files) {
  static const char* const kSuffixes[] = {".pcm", ".pcm.json", ".analysis", ".thumbs", ".source-index.json"};
  char name[96];
  for (int i = 0; i < files; ++i) {
    const int source = i / 5;
    std::snprintf(name, sizeof name, "%016x-clip%d%s", source * 2654435761u, source, kSuffixes[i % 5]);
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, name, 16);
      ::close(fd);
    }
  }
}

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

std::expected<RunResult, Failure> run_once(const fs::path& dir, bool open, const Options& o) {
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "cache");
  fs::create_directories(dir / "out");
  fill_cache(dir / "cache", o.cache_files);
  // A fixed window size: not maximised at start.
  std::ofstream(dir / "config" / "settings.json") << R"({"version": 1, "window": {"start_maximized": false}})";
  std::ofstream(dir / "out" / "script.json") << script(o, open);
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
    return std::unexpected(Failure{"the program ended with status " + std::to_string(status->code)});

  auto dump = quarn::core::json::parse_in_file_order(slurp(dir / "out" / "state.json"));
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
  // The comparison means nothing unless the dialog was (or was not) there.
  if (item_drawn(step, o.dialog->drawn) != open)
    return std::unexpected(
        Failure{std::string(open ? "the dialog was not open" : "a dialog was open") + " in the timed step"});
  RunResult result;
  result.renderer = renderer->as_string();
  for (const auto& t : times->as_array()) result.ms.push_back(t.number_as_f64());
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
  std::string name;
  bool open;
  std::vector<double> all;
};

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
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = false;
    if (a == "--dialog" && value != nullptr) ok = (o.dialog = find_dialog(value)) != nullptr;
    if (a == "--rounds") ok = quarn::bench::read_count(a, value, 1, 100000, o.rounds);
    if (a == "--frames") ok = quarn::bench::read_count(a, value, 1, 100000, o.frames);
    if (a == "--warmup") ok = quarn::bench::read_count(a, value, 0, 100000, o.warmup);
    if (a == "--cache-files") ok = quarn::bench::read_count(a, value, 0, 1000000, o.cache_files);
    if (!ok) {
      usage();
      return 2;
    }
    ++i;
  }
  if (!quarn::bench::driven_display_ready(QUARN_EXE_HAS_DRIVER, "times it")) return 2;
  ::setenv("SDL_AUDIODRIVER", "disk", 0);

  const fs::path root = quarn::bench::scratch_root("quarn-bench-dialog-frames");
  Variant dialog{"dialog \"" + std::string(o.dialog->name) + "\" open", true, {}};
  Variant none{"no dialog", false, {}};
  std::string renderer;
  std::printf("%d rounds of %d frames after %d warm-up frames, %d cache files, load average before: %s\n", o.rounds,
              o.frames, o.warmup, o.cache_files, load_average().c_str());
  for (int round = 0; round < o.rounds; ++round) {
    // Alternating which goes first keeps a slow drift of the machine out of the ratio.
    Variant* order[2] = {&dialog, &none};
    if (round % 2 == 1) std::swap(order[0], order[1]);
    for (Variant* v : order) {
      auto r = run_once(root / "run", v->open, o);
      if (!r) {
        std::fprintf(stderr, "%s, round %d: %s (see %s)\n", v->name.c_str(), round + 1, r.error().text.c_str(),
                     (root / "run").c_str());
        return 1;
      }
      renderer = r->renderer;
      v->all.insert(v->all.end(), r->ms.begin(), r->ms.end());
      std::printf("  round %d  %-26s median %7.3f ms  p99 %7.3f ms\n", round + 1, v->name.c_str(),
                  percentile(r->ms, 0.5), percentile(r->ms, 0.99));
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);

  std::printf("GL renderer: %s; window 1440x900\n", renderer.c_str());
  std::printf("%-26s %10s %10s %10s %10s\n", "frames (ms)", "median", "mean", "p99", "max");
  for (const Variant* v : {&dialog, &none}) {
    std::printf("%-26s %10.3f %10.3f %10.3f %10.3f\n", v->name.c_str(), percentile(v->all, 0.5), mean(v->all),
                percentile(v->all, 0.99), *std::max_element(v->all.begin(), v->all.end()));
  }
  std::printf("ratio dialog / no dialog: median %.3f, mean %.3f, p99 %.3f\n",
              percentile(dialog.all, 0.5) / percentile(none.all, 0.5), mean(dialog.all) / mean(none.all),
              percentile(dialog.all, 0.99) / percentile(none.all, 0.99));
  std::printf("load average after: %s\n", load_average().c_str());
  if (renderer.find("llvmpipe") == std::string::npos)
    std::printf("note: the renderer is not llvmpipe; these are not the software renderer's times\n");
  return 0;
}
