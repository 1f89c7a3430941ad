// The dock's cost over plain Dear ImGui: 600 headless frames of the Default layout
// with empty pane bodies, against one ImGui window holding the same ten empty bodies
// as child regions, in the same run.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "quarn/ui/dock/dock_ui.hpp"
#include "quarn/ui/dock/presets.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/headless_imgui.hpp"

namespace {

constexpr int kFrames = 600;

struct Headless : quarn::bench::HeadlessImGui {
  Headless() : HeadlessImGui({.display = ImVec2(1600, 900), .pointer = ImVec2(800, 300)}) {}
};

void BM_DockDefaultLayout(benchmark::State& state) {
  Headless h;
  quarn::ui::DockLayout dock = quarn::ui::default_dock_layout();
  quarn::ui::DockInteraction interaction;
  const quarn::ui::DockHooks hooks{.body = [](quarn::ui::Pane) {}};
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      ImGui::NewFrame();
      quarn::ui::begin_frame();
      quarn::ui::draw_dock(dock, interaction, hooks, {{0, 0}, {1600, 900}});
      ImGui::Render();
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DockDefaultLayout)->Unit(benchmark::kMillisecond);

void BM_OneWindowTenBodies(benchmark::State& state) {
  Headless h;
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1600, 900));
      ImGui::Begin("reference", nullptr, ImGuiWindowFlags_NoDecoration);
      for (int i = 0; i < 10; ++i) {
        ImGui::PushID(i);
        ImGui::BeginChild("##body", ImVec2(150, 80), false);
        ImGui::EndChild();
        ImGui::PopID();
      }
      ImGui::End();
      ImGui::Render();
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_OneWindowTenBodies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
