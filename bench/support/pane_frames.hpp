#pragma once
// The frames the headless pane benchmarks draw: each pane inside one full-display
// window "bench", counted by the vertices ImGui produced, and Dear ImGui's demo
// window with its sections open as the reference drawn the same way.

#include <cstdint>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_imgui.hpp"
#include "imgui_demo.hpp"
#include "quarn/ui/widgets/item_log.hpp"

namespace quarn::bench {

inline constexpr int kPaneFrames = 600;

// A 1280 x 2400 display with the pointer parked over the content.
struct PaneHarness : HeadlessImGui {
  explicit PaneHarness(bool program_fonts)
      : HeadlessImGui({.display = ImVec2(1280, 2400), .pointer = ImVec2(640, 300), .program_fonts = program_fonts}) {}
};

// Draws kPaneFrames frames; the vertices ImGui produced, in total.
template <class Draw>
std::uint64_t run_pane_frames(Draw draw) {
  std::uint64_t vertices = 0;
  for (int f = 0; f < kPaneFrames; ++f) {
    ImGui::NewFrame();
    ui::begin_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
    vertices += static_cast<std::uint64_t>(ImGui::GetDrawData()->TotalVtxCount);
  }
  return vertices;
}

inline void count_pane_frames(benchmark::State& state, std::uint64_t vertices) {
  state.counters["frames"] = kPaneFrames;
  state.counters["vertices_per_frame"] =
      static_cast<double>(vertices) / static_cast<double>(kPaneFrames * state.iterations());
}

// The reference: the demo window drawn in place of a pane, in the same fonts.
inline void demo_window_reference(benchmark::State& state, bool program_fonts) {
  PaneHarness h(program_fonts);
  const auto draw = [] { draw_demo_window(); };
  (void)run_pane_frames(draw);  // the demo window exists and its sections are open from here on
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += run_pane_frames(draw);
  count_pane_frames(state, vertices);
}

}  // namespace quarn::bench
