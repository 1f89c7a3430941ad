#pragma once
// Dear ImGui's demo window with its sections open: the reference that the pane
// benchmarks set beside their own frames, drawn in place of a pane between the
// benchmark window's End and a new Begin.

#include <imgui.h>
#include <imgui_internal.h>

namespace quarn::bench {

// The demo's collapsing headers and first-level tree nodes keep their open state in
// the demo window's storage under the hash of their label, seeded by the window's id.
inline void open_demo_sections() {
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

// One frame's demo window over a 1280 x 2400 display, inside the benchmark's window
// named "bench"; the first frame creates it, the sections are open from the second.
inline void draw_demo_window() {
  ImGui::End();
  bool open = true;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1280, 2400));
  ImGui::ShowDemoWindow(&open);
  open_demo_sections();
  ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
}

}  // namespace quarn::bench
