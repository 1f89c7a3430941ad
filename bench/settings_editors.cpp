// The settings window's Shortcuts page with a filter typed (two sections of rows
// with key caps) beside the Captions pane's Style section, over 600 headless frames,
// against ImGui's own demo window in the same harness and run (its sections open, as
// in the Effects pane's benchmark). Both report their vertices per frame.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/captions/style_editor.hpp"
#include "quarn/ui/settings_ui/shortcuts_page.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/headless_imgui.hpp"

namespace {

constexpr int kFrames = 600;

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

std::unique_ptr<quarn::ui::Editor> make_editor() {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quarn-bench-settings-editors-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "cache");
  setenv("QUARN_CONFIG_DIR", (root / "config").c_str(), 1);
  setenv("QUARN_CACHE_DIR", (root / "cache").c_str(), 1);
  auto editor = quarn::ui::Editor::create(std::nullopt);
  if (!editor) return nullptr;
  // "ctrl" keeps rows of several categories, each with key caps.
  editor->view.shortcut_search = "ctrl";
  return editor;
}

void BM_ShortcutsAndCaptionStyle(benchmark::State& state) {
  auto editor = make_editor();
  if (!editor) {
    state.SkipWithError("no editor");
    return;
  }
  Headless h;
  const auto draw = [&] {
    ImGui::BeginChild("shortcuts", ImVec2(720, 0));
    quarn::ui::shortcuts_page_ui(*editor);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("caption-style", ImVec2(420, 0));
    quarn::ui::caption_style_editor(*editor);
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

BENCHMARK(BM_ShortcutsAndCaptionStyle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
