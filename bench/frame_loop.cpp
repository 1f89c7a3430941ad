// The frame loop's own cost: 600 headless frames of App::update with twenty
// background jobs in flight (ten still running, ten finished and waiting to be
// collected, refilled before every frame), against a bare ImGui frame holding one
// empty window, in the same run. Each reports the mean and the 99th percentile of
// its frame times.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "quarn/gpu/gpu.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/headless_imgui.hpp"
#include "support/scratch_roots.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFrames = 600;
constexpr int kRunning = 10;
constexpr int kFinished = 10;

struct Headless : quarn::bench::HeadlessImGui {
  Headless() : HeadlessImGui({.display = ImVec2(1440, 900), .pointer = ImVec2(700, 400)}) {}
};

// Settings and caches in a folder of their own, removed afterwards.
struct Roots {
  fs::path root = quarn::bench::use_scratch_roots("quarn-bench-frame-loop");
  ~Roots() { fs::remove_all(root); }
};

void report(benchmark::State& state, std::vector<double>& frame_us) {
  std::sort(frame_us.begin(), frame_us.end());
  double sum = 0;
  for (double t : frame_us) sum += t;
  state.counters["mean_us"] = sum / static_cast<double>(frame_us.size());
  state.counters["p99_us"] = frame_us[frame_us.size() * 99 / 100];
}

void BM_AppUpdateWithTwentyJobs(benchmark::State& state) {
  Roots roots;
  Headless h;
  auto device = quarn::gpu::Device::create_headless();
  if (!device) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  quarn::ui::GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
  quarn::ui::RenderState render{*device, device->queue()};
  auto made = quarn::ui::App::create(std::nullopt, std::move(gpu), std::move(render));
  if (!made) {
    state.SkipWithError("the application could not be made");
    return;
  }
  quarn::ui::App& app = **made;
  auto& filmstrips = app.jobs.filmstrips;
  std::atomic<bool> release{false};
  for (int i = 0; i < kRunning; ++i) {
    (void)quarn::log::spawn_named_worker(filmstrips["/media/running-" + std::to_string(i) + ".mp4"], "filmstrip",
                                         [&release]() -> quarn::ui::FilmstripOutcome {
                                           while (!release.load())
                                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                           return std::nullopt;
                                         });
  }
  quarn::ui::FrameInput input;
  input.window =
      quarn::ui::WindowState{.width = 1440, .height = 900, .maximized = false, .fullscreen = false, .focused = true};
  std::vector<double> frame_us;
  for (auto _ : state) {
    frame_us.clear();
    double total = 0;
    for (int f = 0; f < kFrames; ++f) {
      // Finished jobs that the frame collects: started and ended before the clock runs.
      std::atomic<int> ended{0};
      int started = 0;
      for (int i = 0; i < kFinished; ++i) {
        // A slot whose thread had not quite ended at the last frame still holds it.
        started +=
            quarn::log::spawn_named_worker(filmstrips["/media/finished-" + std::to_string(i) + ".mp4"], "filmstrip",
                                           [&ended]() -> quarn::ui::FilmstripOutcome {
                                             ++ended;
                                             return std::nullopt;
                                           })
                ? 1
                : 0;
      }
      while (ended.load() < started) std::this_thread::yield();
      // The threads' own exits, past the jobs' last statement.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      input.time = Clock::now();
      const auto start = Clock::now();
      ImGui::NewFrame();
      quarn::ui::begin_frame();
      benchmark::DoNotOptimize(app.update(input));
      ImGui::Render();
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      frame_us.push_back(us);
      total += us;
    }
    state.SetIterationTime(total / 1e6);
  }
  report(state, frame_us);
  release = true;
  for (auto& [path, slot] : filmstrips) slot.wait_and_drop();
}
BENCHMARK(BM_AppUpdateWithTwentyJobs)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareImGuiOneEmptyWindow(benchmark::State& state) {
  Headless h;
  std::vector<double> frame_us;
  for (auto _ : state) {
    frame_us.clear();
    double total = 0;
    for (int f = 0; f < kFrames; ++f) {
      const auto start = Clock::now();
      ImGui::NewFrame();
      ImGui::Begin("empty");
      ImGui::End();
      ImGui::Render();
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      frame_us.push_back(us);
      total += us;
    }
    state.SetIterationTime(total / 1e6);
  }
  report(state, frame_us);
}
BENCHMARK(BM_BareImGuiOneEmptyWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
