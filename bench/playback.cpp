// Playback of a 1080p30 file in the real program against ffplay on the same file and
// display, in one run: the program plays the file from the command line (its
// sequence set to the file's 30 fps) to the end, pacing its own frames, and its dump
// gives the pictures due, shown and skipped, the frames drawn and the CPU time over
// the playback; ffplay's CPU time is that of its whole run (it plays the file and
// exits). Runs alternate between the two. Needs an X display (scripts/gui-env.sh),
// SDL's disk audio driver and a build of the program with the UI driver.
//
// Usage: quarn_bench_playback [--rounds N] [--seconds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/media.hpp"
#include "support/gui_bench.hpp"

namespace {

namespace fs = std::filesystem;

struct Options {
  int rounds = 2;
  int seconds = 60;
};

struct Failure {
  std::string text;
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

// CPU seconds of the children reaped so far (user and system).
double children_cpu_seconds() {
  rusage u{};
  (void)getrusage(RUSAGE_CHILDREN, &u);
  const auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

std::expected<int, Failure> run_child(const std::string& program, std::vector<std::string> args) {
  quarn::platform::Command command;
  command.program = program;
  command.args = std::move(args);
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(command);
  if (!child) return std::unexpected(Failure{"cannot start " + program + ": " + child.error().message()});
  auto status = child->wait();
  if (!status) return std::unexpected(Failure{"cannot wait for " + program});
  return status->code;
}

struct QuarnRun {
  double due = 0, shown = 0, skipped = 0, draws = 0, seconds = 0, cpu = 0, whole_cpu = 0;
};

std::expected<QuarnRun, Failure> run_quarn(const fs::path& dir, const fs::path& media, const Options& o) {
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "cache");
  fs::create_directories(dir / "out");
  // No proxy transcode and no update check: a proxy job's ffmpeg would run beside the
  // playback being measured, and the pictures would come from the proxy, not the file.
  std::ofstream(dir / "config" / "settings.json")
      << R"({"version": 1, "window": {"start_maximized": false}, "proxy": {"quality": "Off"},)"
         R"( "update": {"check_on_startup": false}})";
  // The Sequence & Export pane is widened until its Rate row can be reached.
  std::ofstream(dir / "out" / "script.json") << R"js({"max_frames": 200000, "steps": [
      {"frame": 2, "wait_status": "Imported 1 file(s)", "timeout_frames": 20000},
      {"click": "Sequence & Export"}, {"drag": "dock-separator-0-1", "dx": 300, "frames": 10},
      {"click": "seq_fps"}, {"click": "30"},
      {"key": "Space"},
      {"wait_playback_end": )js" << o.seconds * 3 + 60
                                             << "}]}";
  ::setenv("QUARN_CONFIG_DIR", (dir / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (dir / "cache").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT", (dir / "out" / "script.json").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT_OUT", (dir / "out").c_str(), 1);
  ::setenv("SDL_DISKAUDIOFILE", (dir / "audio.raw").c_str(), 1);
  const double before = children_cpu_seconds();
  auto code = run_child(QUARN_EXE, {media.string()});
  ::unsetenv("QUARN_UI_SCRIPT");
  ::unsetenv("QUARN_UI_SCRIPT_OUT");
  if (!code) return std::unexpected(code.error());
  if (*code != 0) return std::unexpected(Failure{"the program ended with status " + std::to_string(*code)});
  QuarnRun r;
  r.whole_cpu = children_cpu_seconds() - before;
  auto dump = quarn::core::json::parse_in_file_order(slurp(dir / "out" / "state.json"));
  if (!dump || !dump->is_array() || dump->as_array().empty()) return std::unexpected(Failure{"no state dump"});
  const auto* state = dump->as_array().back().find("state");
  const auto* p = state != nullptr ? state->find("playback") : nullptr;
  if (p == nullptr) return std::unexpected(Failure{"the dump holds no playback counts"});
  const auto n = [p](const char* key) { return p->find(key) != nullptr ? p->find(key)->number_as_f64() : 0.0; };
  r.due = n("pictures_due");
  r.shown = n("pictures_shown");
  r.skipped = n("pictures_skipped");
  r.draws = n("draws");
  r.seconds = n("playing_seconds");
  r.cpu = n("cpu_seconds");
  fs::remove_all(dir);
  return r;
}

std::expected<double, Failure> run_ffplay(const fs::path& dir, const fs::path& media) {
  fs::create_directories(dir);
  ::setenv("SDL_DISKAUDIOFILE", (dir / "ffplay-audio.raw").c_str(), 1);
  const double before = children_cpu_seconds();
  auto code = run_child("ffplay", {"-autoexit", "-loglevel", "error", media.string()});
  if (!code) return std::unexpected(code.error());
  if (*code != 0) return std::unexpected(Failure{"ffplay ended with status " + std::to_string(*code)});
  fs::remove_all(dir);
  return children_cpu_seconds() - before;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = false;
    if (a == "--rounds") ok = quarn::bench::read_count(a, value, 1, 3600, o.rounds);
    if (a == "--seconds") ok = quarn::bench::read_count(a, value, 2, 3600, o.seconds);
    if (!ok) {
      std::fprintf(stderr, "usage: quarn_bench_playback [--rounds N] [--seconds N]\n");
      return 2;
    }
    ++i;
  }
  if (!quarn::bench::driven_display_ready(QUARN_EXE_HAS_DRIVER, "drives it")) return 2;
  ::setenv("SDL_AUDIODRIVER", "disk", 1);

  const fs::path root = quarn::bench::scratch_root("quarn-bench-playback");
  fs::create_directories(root);
  const fs::path media = root / "clip.mp4";
  const std::string secs = std::to_string(o.seconds);
  if (auto made = quarn::test::make_media(quarn::test::split_args(
          "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=" + secs + " -f lavfi -i sine=frequency=440:duration=" +
          secs + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest " + media.string()));
      !made) {
    std::fprintf(stderr, "cannot make the file: %s\n", made.error().message().c_str());
    return 1;
  }
  std::printf("%d rounds of %d s of 1080p30, load average before: %s\n", o.rounds, o.seconds, load_average().c_str());
  std::vector<double> quarn_cpu, ffplay_cpu, skipped, rates;
  for (int round = 0; round < o.rounds; ++round) {
    // Alternating which goes first keeps a slow drift of the machine out of the ratio.
    for (int k = 0; k < 2; ++k) {
      const bool quarn_turn = (k == 0) == (round % 2 == 0);
      if (quarn_turn) {
        auto r = run_quarn(root / "run", media, o);
        if (!r) {
          std::fprintf(stderr, "quarn, round %d: %s\n", round + 1, r.error().text.c_str());
          return 1;
        }
        const double rate = r->seconds > 0 ? r->draws / r->seconds : 0.0;
        std::printf(
            "  round %d  quarn   %5.0f pictures due, %5.0f shown, %4.0f skipped, %6.1f draws/s, CPU %6.2f s over "
            "%5.1f s of playback (%6.2f s the whole run)\n",
            round + 1, r->due, r->shown, r->skipped, rate, r->cpu, r->seconds, r->whole_cpu);
        quarn_cpu.push_back(r->cpu);
        skipped.push_back(r->skipped);
        rates.push_back(rate);
      } else {
        auto cpu = run_ffplay(root / "ffplay", media);
        if (!cpu) {
          std::fprintf(stderr, "ffplay, round %d: %s\n", round + 1, cpu.error().text.c_str());
          return 1;
        }
        std::printf("  round %d  ffplay  CPU %6.2f s for the whole run\n", round + 1, *cpu);
        ffplay_cpu.push_back(*cpu);
      }
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);
  std::printf("medians: quarn %.0f pictures skipped, %.1f draws/s, CPU %.2f s; ffplay CPU %.2f s\n", median(skipped),
              median(rates), median(quarn_cpu), median(ffplay_cpu));
  std::printf("ratio CPU quarn / ffplay: %.3f\n", median(quarn_cpu) / std::max(median(ffplay_cpu), 1e-9));
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
