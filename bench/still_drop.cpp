// A huge still dropped on the real program with the Inspector shown (the pointer on its
// tab, so the still lands at the playhead and the preview decodes it), against a still
// of the output frame's size dropped the same way, in one run: the
// frames drawn from the drop on (each timed by the UI driver from its input to a
// glFinish after its swap) and the program's peak resident memory. The huge one is a
// one-colour 11,000 x 11,000 RGB PNG; its decode takes seconds, and no frame may wait
// for it. Runs alternate between the two. Needs an X display (scripts/gui-env.sh) and
// a build of the program with the UI driver.
//
// Usage: quarn_bench_still_drop [--rounds N] [--frames N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"
#include "quarn/testing/media.hpp"
#include "quarn/testing/process_files.hpp"
#include "support/gui_bench.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Options {
  int rounds = 2;
  int frames = 600;
};

struct Failure {
  std::string text;
};

using quarn::bench::slurp;

std::optional<double> peak_resident_mib(int pid) {
  std::istringstream in(quarn::test::read_process_file(pid, "status").value_or(""));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return std::nullopt;
}

struct DropRun {
  double longest_ms = 0, p95_ms = 0, median_ms = 0, peak_mib = 0;
  bool landed = false;  // the preview's decode landed within the timed frames
};

std::expected<DropRun, Failure> run_drop(const fs::path& dir, const fs::path& still, const Options& o) {
  fs::remove_all(dir);
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "cache");
  fs::create_directories(dir / "out");
  std::ofstream(dir / "config" / "settings.json") << R"({"version": 1, "window": {"start_maximized": false}})";
  std::ofstream(dir / "out" / "script.json") << R"js({"max_frames": 200000, "steps": [
      {"frame": 20, "click": "Inspector"},
      {"drop": ")js" << still.string() << R"js("},
      {"time_frames": )js" << o.frames << R"js(},
      {"wait_file": "measured", "timeout_frames": 100000}]})js";
  ::setenv("QUARN_CONFIG_DIR", (dir / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (dir / "cache").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT", (dir / "out" / "script.json").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT_OUT", (dir / "out").c_str(), 1);
  quarn::platform::Command command;
  command.program = QUARN_EXE;
  command.stdout_mode = quarn::platform::Stdio::Null;
  command.stderr_mode = quarn::platform::Stdio::Null;
  auto child = quarn::platform::spawn(command);
  ::unsetenv("QUARN_UI_SCRIPT");
  ::unsetenv("QUARN_UI_SCRIPT_OUT");
  if (!child) return std::unexpected(Failure{"cannot start the program: " + child.error().message()});
  // The peak is read while the program waits on the last step, after the timed frames.
  std::optional<double> peak;
  const auto deadline = std::chrono::steady_clock::now() + 600s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto dump = quarn::core::json::parse_in_file_order(slurp(dir / "out" / "state.json"));
    if (dump && dump->is_array() && dump->as_array().size() >= 3) {
      peak = peak_resident_mib(child->pid());
      break;
    }
    if (auto ended = child->try_wait(); !ended || ended->has_value()) break;
    std::this_thread::sleep_for(100ms);
  }
  std::ofstream(dir / "out" / "measured") << "";
  auto status = child->wait();
  if (!status || status->code != 0) return std::unexpected(Failure{"the script did not finish"});
  if (!peak) return std::unexpected(Failure{"no peak read"});
  auto dump = quarn::core::json::parse_in_file_order(slurp(dir / "out" / "state.json"));
  if (!dump || !dump->is_array() || dump->as_array().size() < 4) return std::unexpected(Failure{"no state dump"});
  const auto* times = dump->as_array()[2].find("frame_times_ms");
  if (times == nullptr || times->as_array().empty()) return std::unexpected(Failure{"no frame times"});
  std::vector<double> ms;
  for (const auto& t : times->as_array()) ms.push_back(t.number_as_f64());
  std::sort(ms.begin(), ms.end());
  DropRun r;
  r.longest_ms = ms.back();
  r.p95_ms = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  r.median_ms = ms[ms.size() / 2];
  r.peak_mib = *peak;
  const auto* playback = dump->as_array()[2].find("state")->find("playback");
  r.landed = playback != nullptr && playback->find("stills_decoded")->number_as_f64() >= 1.0;
  fs::remove_all(dir);
  return r;
}

using quarn::bench::median;

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = false;
    if (a == "--rounds") ok = quarn::bench::read_count(a, value, 1, 100, o.rounds);
    if (a == "--frames") ok = quarn::bench::read_count(a, value, 10, 10000, o.frames);
    if (!ok) {
      std::fprintf(stderr, "usage: quarn_bench_still_drop [--rounds N] [--frames N]\n");
      return 2;
    }
    ++i;
  }
  if (!quarn::bench::driven_display_ready(QUARN_EXE_HAS_DRIVER, "drops the still")) return 2;
  const fs::path root = quarn::bench::scratch_root("quarn-bench-still-drop");
  fs::create_directories(root);
  const fs::path huge = root / "huge.png", frame = root / "frame.png";
  if (!quarn::test::write_plain_png(huge, 11000) || !quarn::test::write_plain_png(frame, 1080)) {
    std::fprintf(stderr, "cannot write the stills (python3)\n");
    return 1;
  }
  std::printf("%d rounds, %d frames timed from each drop\n", o.rounds, o.frames);
  struct Series {
    std::vector<double> longest, p95, median, peak;
  } series[2];
  const char* names[2] = {"11000 x 11000", "1080 x 1080"};
  for (int round = 0; round < o.rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      // Alternating which goes first keeps a slow drift of the machine out of the ratio.
      const int which = (k + round) % 2;
      auto r = run_drop(root / "run", which == 0 ? huge : frame, o);
      if (!r) {
        std::fprintf(stderr, "%s, round %d: %s\n", names[which], round + 1, r.error().text.c_str());
        return 1;
      }
      std::printf(
          "  round %d  %-13s longest frame %7.1f ms, p95 %6.1f ms, median %6.1f ms, peak resident %6.0f MiB%s\n",
          round + 1, names[which], r->longest_ms, r->p95_ms, r->median_ms, r->peak_mib,
          r->landed ? "" : " (decode not landed)");
      std::fflush(stdout);
      series[which].longest.push_back(r->longest_ms);
      series[which].p95.push_back(r->p95_ms);
      series[which].median.push_back(r->median_ms);
      series[which].peak.push_back(r->peak_mib);
    }
  }
  fs::remove_all(root);
  for (int which = 0; which < 2; ++which)
    std::printf("medians %-13s longest %7.1f ms, p95 %6.1f ms, peak %6.0f MiB\n", names[which],
                median(series[which].longest), median(series[which].p95), median(series[which].peak));
  std::printf("ratios huge / frame-sized: longest frame %.2f, p95 %.2f, peak resident %.2f\n",
              median(series[0].longest) / std::max(median(series[1].longest), 1e-9),
              median(series[0].p95) / std::max(median(series[1].p95), 1e-9),
              median(series[0].peak) / std::max(median(series[1].peak), 1e-9));
  return 0;
}
