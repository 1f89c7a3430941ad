// The Inspector and the Effects pane with ten effects on each of the two selected
// clips' chains, over 600 headless frames, against ImGui's own demo window in the
// same harness and run (its sections open, as in the Preview pane's benchmark). Both
// report the vertices they produce per frame, so the two loads can be compared.
#include "quarn/ui/panes/effects/effects_pane.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/inspector/inspector_pane.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/headless_imgui.hpp"

namespace {

constexpr int kFrames = 600;
constexpr int kEffectsPerChain = 10;

struct Headless : quarn::bench::HeadlessImGui {
  Headless() : HeadlessImGui({.display = ImVec2(1280, 2400), .pointer = ImVec2(640, 300), .program_fonts = true}) {}
};

template <class Draw>
std::uint64_t run_frames(Draw draw) {
  std::uint64_t vertices = 0;
  for (int f = 0; f < kFrames; ++f) {
    ImGui::NewFrame();
    quarn::ui::begin_frame();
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

// A linked video and audio clip, each with ten effects of its sort, both selected.
std::unique_ptr<quarn::ui::Editor> make_editor() {
  namespace core = quarn::core;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quarn-bench-effects-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "cache");
  setenv("QUARN_CONFIG_DIR", (root / "config").c_str(), 1);
  setenv("QUARN_CACHE_DIR", (root / "cache").c_str(), 1);
  auto editor = quarn::ui::Editor::create(std::nullopt);
  if (!editor) return nullptr;
  core::Project p = core::Project::create();
  core::Track v = core::Track::create("v1", core::TrackKind::Video);
  core::Track a = core::Track::create("a1", core::TrackKind::Audio);
  core::Clip cv = core::Clip::create("cv", "m1", core::Time::ZERO, core::Time::create(10, 1), core::Time::ZERO);
  core::Clip ca = core::Clip::create("ca", "m1", core::Time::ZERO, core::Time::create(10, 1), core::Time::ZERO);
  cv.link_id = ca.link_id = "L";
  const char* video_kinds[] = {"fade", "ken_burns", "pop_in", "drop_shadow", "color", "blur", "sharpen", "vignette"};
  const char* audio_kinds[] = {"eq", "compressor", "gate", "limiter"};
  for (int i = 0; i < kEffectsPerChain; ++i) {
    (void)core::append_new_effect(cv.effects, video_kinds[i % 8]);
    (void)core::append_new_effect(ca.effects, audio_kinds[i % 4]);
  }
  v.clips = {cv};
  a.clips = {ca};
  p.sequences.at(0).tracks = {v, a};
  editor->document.history.emplace(core::UndoHistory::create(std::move(p)));
  editor->document.active_sequence = 0;
  editor->document.selection.clip_ids = {"cv", "ca"};
  editor->transport.playhead = core::Time::create(2, 1);
  return editor;
}

void BM_InspectorAndEffects(benchmark::State& state) {
  auto editor = make_editor();
  if (!editor) {
    state.SkipWithError("no editor");
    return;
  }
  Headless h;
  const auto draw = [&] {
    ImGui::BeginChild("inspector", ImVec2(420, 0));
    quarn::ui::inspector_pane_ui(*editor, nullptr);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("effects", ImVec2(420, 0));
    quarn::ui::effects_pane_ui(*editor);
    ImGui::EndChild();
  };
  (void)run_frames(draw);
  const std::size_t depth = editor->document.history->undo_depth();
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += run_frames(draw);
  if (editor->document.history->undo_depth() != depth) state.SkipWithError("drawing changed the document");
  state.counters["frames"] = kFrames;
  state.counters["vertices_per_frame"] =
      static_cast<double>(vertices) / static_cast<double>(kFrames * state.iterations());
}

// The demo's collapsing headers and first-level tree nodes, opened through the demo
// window's storage under the hash of their label seeded by the window's id.
void open_demo_sections() {
  ImGuiWindow* demo = ImGui::FindWindowByName("Dear ImGui Demo");
  if (demo == nullptr) return;
  static constexpr const char* kOpen[] = {"Help",
                                          "Configuration",
                                          "Window options",
                                          "Widgets",
                                          "Layout & Scrolling",
                                          "Popups & Modal windows",
                                          "Tables & Columns",
                                          "Filtering",
                                          "Inputs, Navigation & Focus",
                                          "Basic",
                                          "Trees",
                                          "Collapsing Headers",
                                          "Bullets",
                                          "Text",
                                          "Images",
                                          "Combo",
                                          "List boxes",
                                          "Selectables",
                                          "Text Input",
                                          "Tabs",
                                          "Plots Widgets",
                                          "Color/Picker Widgets",
                                          "Drag/Slider Flags",
                                          "Range Widgets",
                                          "Data Types",
                                          "Multi-component Widgets",
                                          "Vertical Sliders",
                                          "Drag and Drop",
                                          "Querying Item Status (Edited/Active/Hovered etc.)",
                                          "Disable blocks"};
  for (const char* label : kOpen) demo->StateStorage.SetInt(ImHashStr(label, 0, demo->ID), 1);
}

void BM_DemoWindow(benchmark::State& state) {
  Headless h;
  const auto draw = [] {
    ImGui::End();
    bool open = true;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 2400));
    ImGui::ShowDemoWindow(&open);
    open_demo_sections();
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
  };
  (void)run_frames(draw);
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += run_frames(draw);
  state.counters["frames"] = kFrames;
  state.counters["vertices_per_frame"] =
      static_cast<double>(vertices) / static_cast<double>(kFrames * state.iterations());
}

BENCHMARK(BM_InspectorAndEffects)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
