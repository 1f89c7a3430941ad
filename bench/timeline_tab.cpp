// The Timeline tab's cost per frame while a clip is dragged: 600 headless frames on a
// 5,000-clip project (the per-frame document copy, the events, the in-place move and
// resync_audio every drag frame), against the same frames drawing the widget alone
// on a fixed copy, in the same run.
#include "quarn/ui/timeline_tab/timeline_tab.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "quarn/core/edit/history.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/timeline/timeline_view.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "support/big_project.hpp"
#include "support/headless_imgui.hpp"

namespace {

constexpr int kFrames = 600;
constexpr int kTracks = 10;
constexpr int kClipsPerTrack = 500;
const ImVec2 kDisplay(1920, 1080);

struct Headless : quarn::bench::HeadlessImGui {
  Headless()
      : HeadlessImGui({.display = kDisplay, .pointer = std::nullopt, .program_fonts = true, .vertex_offset = true}) {}
};

quarn::core::Project big_project() {
  quarn::core::Project p = quarn::core::Project::create();
  p.sequences.at(0).tracks.clear();
  quarn::bench::add_clip_grid(p.sequences.at(0), kTracks, kClipsPerTrack, 1.5, 2.0, "m");
  return p;
}

// Press on the first clip's body (widget below the transport row), then move right a
// pixel a frame; `body` draws one frame.
template <class Body>
void run_drag(float widget_top, Body body) {
  ImGuiIO& io = ImGui::GetIO();
  io.MouseDown[0] = false;
  io.MousePos = ImVec2(140.0f + 75.0f, widget_top + 32.0f + 36.0f);
  for (int f = 0; f < kFrames; ++f) {
    if (f == 2) io.MouseDown[0] = true;
    if (f > 2) io.MousePos.x += 1.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kDisplay);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  io.MouseDown[0] = false;
}

std::unique_ptr<quarn::ui::App> make_app() {
  auto device = quarn::gpu::Device::create_headless();
  if (!device) return nullptr;
  quarn::ui::GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
  quarn::ui::RenderState render{*device, device->queue()};
  auto made = quarn::ui::App::create(std::nullopt, std::move(gpu), std::move(render));
  return made ? std::move(*made) : nullptr;
}

void BM_TimelineTabDrag(benchmark::State& state) {
  Headless h;
  std::unique_ptr<quarn::ui::App> app = make_app();
  if (!app) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  const quarn::core::Project project = big_project();
  std::uint64_t undo_steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quarn::core::history_commit(app->edit.history, project);
    quarn::ui::resync_audio(*app);
    const std::size_t before = app->edit.history.undo_depth();
    state.ResumeTiming();
    // The tab's row of controls sits above the widget; its top is found on frame 1.
    run_drag(30.0f, [&] { quarn::ui::timeline_tab_ui(*app, &app->rendering.filmstrips); });
    undo_steps = app->edit.history.undo_depth() - before;
  }
  state.counters["undo_steps_per_drag"] = static_cast<double>(undo_steps);
  state.counters["frames"] = kFrames;
}

void BM_TimelineWidgetAlone(benchmark::State& state) {
  Headless h;
  const quarn::core::Project project = big_project();
  quarn::ui::TimelineViewState view;
  for (auto _ : state) {
    run_drag(0.0f, [&] {
      quarn::ui::TimelineInput input{.project = project, .view = &view};
      benchmark::DoNotOptimize(quarn::ui::timeline_view_ui(input).events.size());
    });
  }
  state.counters["frames"] = kFrames;
}

BENCHMARK(BM_TimelineTabDrag)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TimelineWidgetAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
