#pragma once
// One run of the real program on a driver script, as the window benchmarks make it:
// a fresh configuration, cache and output folder, the program waited for within a
// bound, its state dump read back and the timed step's frame times taken out of it;
// and the summaries each of them prints.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>

#include "quarn/core/json/reader.hpp"
#include "quarn/platform/process.hpp"

namespace quarn::bench {

// Why a run gave no figures.
struct RunFailure {
  std::string text;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 1, 5 and 15 minute load averages, printed beside the figures.
inline std::string load_average() {
  std::string text = slurp("/proc/loadavg");
  std::size_t end = 0;
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = text.find(' ', end + 1);
  return text.substr(0, end);
}

// `dir` emptied and made again with config/ (holding `settings` as settings.json),
// cache/ and out/ (holding `script` as script.json), and the program's variables
// pointed at them: the next program started runs the script in a fresh set-up.
inline void prepare_run(const std::filesystem::path& dir, std::string_view settings, std::string_view script) {
  std::filesystem::remove_all(dir);
  for (const char* sub : {"config", "cache", "out"}) std::filesystem::create_directories(dir / sub);
  std::ofstream(dir / "config" / "settings.json") << settings;
  std::ofstream(dir / "out" / "script.json") << script;
  ::setenv("QUARN_CONFIG_DIR", (dir / "config").c_str(), 1);
  ::setenv("QUARN_CACHE_DIR", (dir / "cache").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT", (dir / "out" / "script.json").c_str(), 1);
  ::setenv("QUARN_UI_SCRIPT_OUT", (dir / "out").c_str(), 1);
  ::setenv("SDL_DISKAUDIOFILE", (dir / "audio.raw").c_str(), 1);
}

// `program` with `args`, its output dropped.
inline std::expected<platform::Child, RunFailure> start_program(const std::string& program,
                                                                std::vector<std::string> args = {}) {
  platform::Command command;
  command.program = program;
  command.args = std::move(args);
  command.stdout_mode = platform::Stdio::Null;
  command.stderr_mode = platform::Stdio::Null;
  auto child = platform::spawn(command);
  if (!child) return std::unexpected(RunFailure{"cannot start " + program + ": " + child.error().message()});
  return std::move(*child);
}

// Waits for the child to end successfully; killed when it has not within `within`.
inline std::expected<void, RunFailure> wait_success(platform::Child& child, std::chrono::seconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::optional<platform::ExitStatus> status;
  while (!status) {
    auto s = child.try_wait();
    if (!s) return std::unexpected(RunFailure{"cannot wait for the program: " + s.error().message()});
    status = *s;
    if (!status && std::chrono::steady_clock::now() > deadline) {
      child.signal(SIGKILL);
      (void)child.wait();
      return std::unexpected(RunFailure{"the program did not end within " + std::to_string(within.count()) + " s"});
    }
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!status->success())
    return std::unexpected(RunFailure{"the program ended with status " + std::to_string(status->code) +
                                      (status->signal != 0 ? " (signal " + std::to_string(status->signal) + ")" : "")});
  return {};
}

// The state dump the script left in `out`: its steps, at least one.
inline std::expected<core::json::Value, RunFailure> read_dump(const std::filesystem::path& out) {
  auto dump = core::json::parse_in_file_order(slurp(out / "state.json"));
  if (!dump || !dump->is_array() || dump->as_array().empty())
    return std::unexpected(RunFailure{"no state dump in " + out.string()});
  return std::move(*dump);
}

// The program started on the script prepare_run wrote, waited for and its dump read.
inline std::expected<core::json::Value, RunFailure> run_to_dump(const std::string& program,
                                                                const std::filesystem::path& out,
                                                                std::chrono::seconds within) {
  auto child = start_program(program);
  if (!child) return std::unexpected(child.error());
  if (auto ended = wait_success(*child, within); !ended) return std::unexpected(ended.error());
  return read_dump(out);
}

// A timed step's frames in milliseconds and the GL renderer that drew them.
struct TimedFrames {
  std::vector<double> ms;
  std::string renderer;
};

// The frame times of `step`, which must hold `frames` of them drawn into a
// 1440x900 window.
inline std::expected<TimedFrames, RunFailure> timed_frames(const core::json::Value& step, int frames) {
  const auto* times = step.find("frame_times_ms");
  const auto* drawable = step.find("drawable");
  const auto* renderer = step.find("gl_renderer");
  if (times == nullptr || !times->is_array() || drawable == nullptr || renderer == nullptr)
    return std::unexpected(RunFailure{"the dump holds no frame times"});
  const auto& size = drawable->as_array();
  if (size.size() != 2 || size[0].number_as_f64() != 1440.0 || size[1].number_as_f64() != 900.0)
    return std::unexpected(RunFailure{"the window was not 1440x900"});
  TimedFrames out;
  out.renderer = renderer->as_string();
  for (const auto& t : times->as_array()) out.ms.push_back(t.number_as_f64());
  if (out.ms.size() != static_cast<std::size_t>(frames))
    return std::unexpected(RunFailure{"the dump holds " + std::to_string(out.ms.size()) + " frame times"});
  return out;
}

// Linear between the two nearest ranks; `p` from 0 to 1.
inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// The middle value (of an even count, the mean of the two middle ones); 0 for none.
inline double median(const std::vector<double>& v) { return v.empty() ? 0.0 : percentile(v, 0.5); }

inline double mean(const std::vector<double>& v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Calls `run(which, round)` for every set-up (0 to kinds - 1) in each of `rounds`
// rounds, the order turned one place each round (two set-ups alternate which goes
// first), so that a slow drift of the machine stays out of their ratios; false once a
// run has returned false.
template <class Run>
bool alternate_rounds(int rounds, Run run, int kinds = 2) {
  for (int round = 0; round < rounds; ++round)
    for (int k = 0; k < kinds; ++k)
      if (!run((k + round) % kinds, round)) return false;
  return true;
}

// Every frame of one set-up over all its runs.
struct FrameSet {
  std::string name;
  std::vector<double> ms;
};

// The table a frame comparison ends with: median, mean, the `tail` percentile and the
// longest (or, with `shortest`, the shortest) frame of each set, the ratios of the
// first to the second, the renderer and the load after the runs.
inline void print_frame_table(const std::string& renderer, const FrameSet& a, const FrameSet& b, double tail,
                              bool shortest, std::string_view ratio_of) {
  const int p = static_cast<int>(tail * 100.0 + 0.5);
  std::printf("GL renderer: %s; window 1440x900\n", renderer.c_str());
  std::printf("%-26s %10s %10s %8s%d %10s\n", "frames (ms)", "median", "mean", "p", p, shortest ? "min" : "max");
  for (const FrameSet* s : {&a, &b}) {
    const double extreme =
        shortest ? *std::min_element(s->ms.begin(), s->ms.end()) : *std::max_element(s->ms.begin(), s->ms.end());
    std::printf("%-26s %10.3f %10.3f %10.3f %10.3f\n", s->name.c_str(), percentile(s->ms, 0.5), mean(s->ms),
                percentile(s->ms, tail), extreme);
  }
  std::printf("ratio %.*s: median %.3f, mean %.3f, p%d %.3f\n", static_cast<int>(ratio_of.size()), ratio_of.data(),
              percentile(a.ms, 0.5) / percentile(b.ms, 0.5), mean(a.ms) / mean(b.ms), p,
              percentile(a.ms, tail) / percentile(b.ms, tail));
  std::printf("load average after: %s\n", load_average().c_str());
  if (renderer.find("llvmpipe") == std::string::npos)
    std::printf("note: the renderer is not llvmpipe; these are not the software renderer's times\n");
}

}  // namespace quarn::bench
