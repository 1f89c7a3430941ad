// Opening a large project in the real program: a project file of about 400 MB (two
// tracks of linked clips, made by the document library in a temporary folder) opened
// with Ctrl+O through a stand-in file dialog, while the UI driver times every frame in
// steps of 50. Prints the longest frame while the file is read, the frame that made
// the project current and the first one after it, the later frames, the program's
// peak resident memory beside the file's size, and the same for an empty project
// file opened the same way as the reference. Needs
// an X display (scripts/gui-env.sh) and a build of the program with the UI driver.
// Minutes long, so it is a benchmark and not a test.
//
// Usage: quarn_bench_project_open_frames [--mb N] [--steps N] [--exe PROGRAM]...
// Each --exe is run in turn on the same files (another build to compare against);
// without one, the program of this build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>

#include "quarn/core/document/project_load.hpp"
#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/process_files.hpp"
#include "support/big_project.hpp"
#include "support/gui_bench.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using quarn::bench::slurp;

// A /proc/<pid>/status field in kB; 0 when absent.
long status_kb(int pid, const std::string& field) {
  const std::string text = quarn::test::read_process_file(pid, "status").value_or("");
  const auto at = text.find(field + ":");
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + field.size() + 1);
}

struct Run {
  std::vector<double> while_opening, after;
  std::optional<double> adopting;  // the frame after which the status said "Opened"
  long peak_kb = 0;
  bool opened() const { return adopting.has_value(); }
};

std::optional<Run> run_program(const fs::path& dir, const fs::path& project, int steps, const std::string& exe) {
  std::string script = R"({"max_frames": 10000000, "steps": [{"frame": 30, "key": "O", "mods": ["ctrl"]})";
  for (int i = 0; i < steps; ++i) script += R"(, {"time_frames": 50})";
  script += R"(, {"wait_file": "measured", "timeout_frames": 100000}]})";
  quarn::bench::prepare_run(dir, R"({"version": 1, "window": {"start_maximized": false}})", script);
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin" / "zenity") << "#!/bin/sh\nprintf '%s\\n' '" << project.string() << "'\n";
  fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((dir / "bin").string() + ":" + path).c_str(), 1);
  auto child = quarn::bench::start_program(exe);
  ::setenv("PATH", path.c_str(), 1);
  if (!child) return std::nullopt;

  // The key step and every timed step are dumped before the program waits for us.
  const auto deadline = std::chrono::steady_clock::now() + 900s;
  std::optional<quarn::core::json::Value> dump;
  while (std::chrono::steady_clock::now() < deadline) {
    auto d = quarn::core::json::parse_in_file_order(slurp(dir / "out" / "state.json"));
    if (d && d->is_array() && d->as_array().size() >= static_cast<std::size_t>(steps) + 1) {
      dump = std::move(*d);
      break;
    }
    if (auto s = child->try_wait(); s && *s) break;
    std::this_thread::sleep_for(200ms);
  }
  Run run;
  run.peak_kb = status_kb(child->pid(), "VmHWM");
  std::ofstream(dir / "out" / "measured") << "\n";
  const auto ended = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < ended) {
    if (auto s = child->try_wait(); s && *s) break;
    std::this_thread::sleep_for(50ms);
  }
  child->signal(SIGKILL);
  (void)child->wait();
  if (!dump) return std::nullopt;
  // Each timed step says after which of its frames the status changed: frames before
  // the first "Opened" ran while the worker read the file, that one made the project
  // current.
  for (const auto& step : dump->as_array()) {
    const auto* times = step.find("frame_times_ms");
    if (times == nullptr) continue;
    const auto* changes = step.find("status_changes");
    std::size_t next_change = 0;
    std::string status;
    for (std::size_t i = 0; i < times->as_array().size(); ++i) {
      if (changes != nullptr) {
        const auto& list = changes->as_array();
        while (next_change < list.size() && list[next_change].find("frame")->number_as_f64() <= static_cast<double>(i))
          status = std::string(list[next_change++].find("status")->as_string());
      }
      const double ms = times->as_array()[i].number_as_f64();
      if (run.opened())
        run.after.push_back(ms);
      else if (status.starts_with("Opened"))
        run.adopting = ms;
      else
        run.while_opening.push_back(ms);
    }
  }
  return run;
}

double max_of(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

double median_of(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void report(const char* name, std::uintmax_t bytes, const Run& r) {
  std::printf("%s: file %.1f MB, peak resident %.1f MB (%.2f x the file), opened: %s\n", name,
              static_cast<double>(bytes) / 1e6, static_cast<double>(r.peak_kb) / 1e3,
              bytes > 0 ? static_cast<double>(r.peak_kb) * 1e3 / static_cast<double>(bytes) : 0.0,
              r.opened() ? "yes" : "no");
  std::printf("  while reading: %zu frames, longest %.1f ms\n", r.while_opening.size(), max_of(r.while_opening));
  std::printf("  the frame that made it current: %.1f ms; the first frame after it: %.1f ms\n",
              r.adopting.value_or(0.0), r.after.empty() ? 0.0 : r.after.front());
  std::printf("  after: %zu frames, median %.1f ms, longest %.1f ms\n", r.after.size(), median_of(r.after),
              max_of(r.after));
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 400;
  int steps = 40;
  std::vector<std::string> programs;
  const quarn::bench::CountFlag flags[] = {{"--steps", 1, 100000, &steps}};
  if (!quarn::bench::read_flags(argc, argv, flags, [&](std::string_view flag, const char* value) {
        if (flag == "--exe") programs.emplace_back(value);
        if (flag == "--mb") mb = std::strtod(value, nullptr);
        return flag == "--exe" || (flag == "--mb" && mb > 0.0 && mb <= 100000.0);
      })) {
    std::fprintf(stderr, "usage: quarn_bench_project_open_frames [--mb N] [--steps N] [--exe PROGRAM]...\n");
    return 2;
  }
  if (programs.empty()) programs.emplace_back(QUARN_EXE);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "no X display; run it under scripts/gui-env.sh\n");
    return 1;
  }
  const fs::path dir = quarn::bench::scratch_root("quarn-bench-open");
  fs::create_directories(dir);

  // Clips for the size asked for, from the size of a small sample.
  using namespace quarn::core;
  const std::string sample = project_file_text(quarn::bench::big_project(2000, "/nowhere/source.mp4"), dir / "s.quarn");
  const int clips = static_cast<int>(2000.0 * mb * 1e6 / static_cast<double>(sample.size()));
  const fs::path big = dir / "big.quarn";
  {
    const std::string text = project_file_text(quarn::bench::big_project(clips, "/nowhere/source.mp4"), big);
    std::ofstream(big, std::ios::binary) << text;
  }
  const fs::path empty = dir / "empty.quarn";
  std::ofstream(empty) << project_file_text(Project::create(), empty);

  int status = 0;
  for (const std::string& program : programs) {
    if (programs.size() > 1) std::printf("%s\n", program.c_str());
    for (const auto& [name, file] : {std::pair{"empty project", empty}, std::pair{"large project", big}}) {
      auto run = run_program(dir / "run", file, steps, program);
      if (!run) {
        std::fprintf(stderr, "%s: the program did not finish its script\n", name);
        status = 1;
        continue;
      }
      report(name, fs::file_size(file), *run);
      if (!run->opened()) status = 1;
    }
  }
  std::printf("clips: %d\n", clips);
  fs::remove_all(dir);
  return status;
}
