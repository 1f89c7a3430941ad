#pragma once
// The frames the headless pane benchmarks draw: each pane inside one full-display
// window "bench", counted by the vertices ImGui produced, and Dear ImGui's demo
// window with its sections open as the reference drawn the same way.

#include <cstddef>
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

// One frame with `draw` inside one full-display window "bench"; the vertices ImGui
// produced.
template <class Draw>
std::uint64_t bench_window_frame(Draw& draw) {
  ImGui::NewFrame();
  ui::begin_frame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
  draw();
  ImGui::End();
  ImGui::Render();
  return static_cast<std::uint64_t>(ImGui::GetDrawData()->TotalVtxCount);
}

// Draws kPaneFrames frames; the vertices ImGui produced, in total.
template <class Draw>
std::uint64_t run_pane_frames(Draw draw) {
  std::uint64_t vertices = 0;
  for (int f = 0; f < kPaneFrames; ++f) vertices += bench_window_frame(draw);
  return vertices;
}

inline void count_pane_frames(benchmark::State& state, std::uint64_t vertices) {
  state.counters["frames"] = kPaneFrames;
  state.counters["vertices_per_frame"] =
      static_cast<double>(vertices) / static_cast<double>(kPaneFrames * state.iterations());
}

// Two panes side by side, each in a child window `width` points wide.
template <class Left, class Right>
void side_by_side(const char* left_id, float left_width, Left left, const char* right_id, float right_width,
                  Right right) {
  ImGui::BeginChild(left_id, ImVec2(left_width, 0));
  left();
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild(right_id, ImVec2(right_width, 0));
  right();
  ImGui::EndChild();
}

// Draws once to open what the pane opens, then kPaneFrames frames per iteration; an
// error when drawing changed the document, whose depth `undo_depth` gives.
template <class Draw, class UndoDepth>
void time_pane_frames(benchmark::State& state, Draw draw, UndoDepth undo_depth) {
  (void)run_pane_frames(draw);
  const std::size_t depth = undo_depth();
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += run_pane_frames(draw);
  if (undo_depth() != depth) state.SkipWithError("drawing changed the document");
  count_pane_frames(state, vertices);
}

// A pane benchmark's body: `draw` in the harness with the program's fonts, skipped
// when there is no `editor` and an error when drawing changed its document.
template <class EditorPtr, class Draw>
void time_editor_panes(benchmark::State& state, const EditorPtr& editor, Draw draw) {
  if (!editor) {
    state.SkipWithError("no editor");
    return;
  }
  PaneHarness h(true);
  time_pane_frames(state, draw, [&] { return editor->edit.history.undo_depth(); });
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
