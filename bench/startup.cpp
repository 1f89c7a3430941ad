// Program start to the first presented frame, against a bare SDL window with an
// OpenGL context drawing one empty Dear ImGui frame, in the same run. Both are run
// as fresh processes that end right after their first swap, timed from spawn to the
// end of that swap (each writes the moment into QUARN_TEST_FIRST_FRAME_FILE), rounds
// interleaved and the order alternating. Spawn to exit is printed beside it: the
// teardown after the frame is no part of the start-up, but it is not hidden.
//
// Warm: the page cache holds both programs and their libraries, and the program's
// configuration and cache folders are those of its earlier runs. A cold run drops
// the libraries that only the other program loads, so every round starts with an
// untimed run of each program and makes all its warm runs before its cold ones. Cold: the page cache
// is dropped before every run (this needs root; without it the figure says so and
// a cold run is only one with fresh configuration and cache folders), and the
// folders are new.
//
// With --old PATH, an older build of the program takes its turns in the same
// rotation, so that two trees are compared in one run.
//
// Needs an X display (scripts/gui-env.sh).
// Usage: quarn_bench_startup [--rounds N] [--old PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "quarn/platform/process.hpp"
#include "support/gui_bench.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

struct Program {
  const char* name;
  const char* path;
  std::vector<double> warm_ms, cold_ms;            // to the first frame
  std::vector<double> warm_exit_ms, cold_exit_ms;  // to the exit
};

struct Timing {
  double first_frame_ms = -1.0;
  double exit_ms = -1.0;
};

// Writes back every dirty page, then drops the clean ones; false when refused.
bool drop_page_cache() {
  ::sync();
  std::ofstream out("/proc/sys/vm/drop_caches");
  out << "3\n";
  out.flush();
  return static_cast<bool>(out);
}

// Milliseconds from spawn to the first frame and to exit; negative when the program
// failed or noted no frame.
Timing run_once(const Program& p, const fs::path& roots, const fs::path& clock_file) {
  ::setenv("QUARN_CONFIG_DIR", (roots / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (roots / "cache").c_str(), 1);
  ::setenv("QUARN_TEST_FIRST_FRAME_FILE", clock_file.c_str(), 1);
  fs::remove(clock_file);
  quarn::platform::Command command;
  command.program = p.path;
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  const auto t0 = std::chrono::steady_clock::now();
  auto status = quarn::platform::run(command);
  const auto t1 = std::chrono::steady_clock::now();
  if (!status || !status->success()) return {};
  // steady_clock is CLOCK_MONOTONIC, the clock the programs write.
  long long frame_ns = -1;
  std::ifstream(clock_file) >> frame_ns;
  if (frame_ns < 0) return {};
  const auto frame = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(frame_ns));
  return {std::chrono::duration<double, std::milli>(frame - t0).count(),
          std::chrono::duration<double, std::milli>(t1 - t0).count()};
}

using quarn::bench::load_average;
using quarn::bench::median;

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  const char* old_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool ok = a == "--old" ? (old_path = i + 1 < argc ? argv[i + 1] : nullptr) != nullptr
                                 : a == "--rounds" && quarn::bench::read_count(a, i + 1 < argc ? argv[i + 1] : nullptr,
                                                                               1, 1000, rounds);
    if (!ok) {
      std::fprintf(stderr, "usage: quarn_bench_startup [--rounds N] [--old PATH]\n");
      return 2;
    }
    ++i;
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "no X display; run under scripts/gui-env.sh\n");
    return 2;
  }
  ::setenv("QUARN_TEST_EXIT_AFTER_FRAMES", "1", 1);
  const fs::path root = quarn::bench::scratch_root("quarn-bench-startup");
  fs::create_directories(root);
  Program bare{"bare Dear ImGui window", QUARN_BARE_WINDOW_EXE, {}, {}, {}, {}};
  Program quarn{"quarn", QUARN_EXE, {}, {}, {}, {}};
  Program old{"quarn (old build)", old_path, {}, {}, {}, {}};
  std::vector<Program*> programs = {&bare, &quarn};
  if (old_path != nullptr) programs.push_back(&old);

  // The warm runs' folders, filled by the untimed runs.
  const fs::path warm_roots = root / "warm";
  const fs::path clock_file = root / "first-frame";
  const auto rewarm = [&] {
    for (const Program* p : programs) {
      if (run_once(*p, warm_roots, clock_file).first_frame_ms < 0) {
        std::fprintf(stderr, "%s did not start and end cleanly\n", p->name);
        return false;
      }
    }
    return true;
  };
  bool dropped = true;
  std::printf("%d rounds, load average before: %s\n", rounds, load_average().c_str());
  for (int round = 0; round < rounds; ++round) {
    // Each program goes first in turn.
    if (round > 0) std::rotate(programs.begin(), programs.begin() + 1, programs.end());
    if (!rewarm()) return 1;
    // Every warm run before the first drop of the round.
    std::vector<Timing> warm;
    for (const Program* p : programs) warm.push_back(run_once(*p, warm_roots, clock_file));
    for (std::size_t i = 0; i < programs.size(); ++i) {
      Program* p = programs[i];
      const fs::path cold_roots = root / ("cold-" + std::to_string(round));
      fs::remove_all(cold_roots);
      dropped = drop_page_cache() && dropped;
      const Timing cold = run_once(*p, cold_roots, clock_file);
      fs::remove_all(cold_roots);
      if (warm[i].first_frame_ms < 0 || cold.first_frame_ms < 0) {
        std::fprintf(stderr, "%s did not start and end cleanly\n", p->name);
        return 1;
      }
      p->warm_ms.push_back(warm[i].first_frame_ms);
      p->cold_ms.push_back(cold.first_frame_ms);
      p->warm_exit_ms.push_back(warm[i].exit_ms);
      p->cold_exit_ms.push_back(cold.exit_ms);
      std::printf("  round %d  %-24s warm %8.1f ms (exit %8.1f)  cold %8.1f ms (exit %8.1f)\n", round + 1, p->name,
                  warm[i].first_frame_ms, warm[i].exit_ms, cold.first_frame_ms, cold.exit_ms);
      std::fflush(stdout);
    }
  }
  fs::remove_all(root);
  if (!dropped)
    std::printf("note: the page cache could not be dropped; cold runs had only fresh configuration and cache\n");
  std::printf("%-26s %12s %12s %12s %12s\n", "medians (ms)", "warm", "cold", "warm exit", "cold exit");
  std::vector<const Program*> shown = {&bare, &quarn};
  if (old_path != nullptr) shown.push_back(&old);
  for (const Program* p : shown)
    std::printf("%-26s %12.1f %12.1f %12.1f %12.1f\n", p->name, median(p->warm_ms), median(p->cold_ms),
                median(p->warm_exit_ms), median(p->cold_exit_ms));
  for (const Program* p : shown) {
    if (p == &bare) continue;
    std::printf("ratio %s / bare window, to first frame: warm %.2f, cold %.2f\n", p->name,
                median(p->warm_ms) / median(bare.warm_ms), median(p->cold_ms) / median(bare.cold_ms));
    std::printf("ratio %s / bare window, to exit: warm %.2f, cold %.2f\n", p->name,
                median(p->warm_exit_ms) / median(bare.warm_exit_ms),
                median(p->cold_exit_ms) / median(bare.cold_exit_ms));
  }
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
