// The widget layer's cost over plain Dear ImGui: 600 headless frames of one window
// with 200 widgets (buttons, drag values, text fields, labels), drawn once through
// the layer and once through the ImGui calls it wraps, in the same run.
#include <array>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "quarn/ui/widgets/item_log.hpp"
#include "quarn/ui/widgets/widgets.hpp"
#include "support/pane_frames.hpp"

namespace {

constexpr int kFrames = 600;
constexpr int kWidgets = 200;

// Pointer over the first widgets so hover paths run too.
struct Headless : quarn::bench::HeadlessImGui {
  Headless() : HeadlessImGui({.display = ImVec2(1280, 4000), .pointer = ImVec2(30, 20)}) {}
};

struct Values {
  std::array<float, kWidgets> floats{};
  std::array<std::string, kWidgets> texts;
  std::array<std::string, kWidgets> labels;
  Values() {
    for (int i = 0; i < kWidgets; ++i) {
      labels[i] = "Widget " + std::to_string(i);
      texts[i] = "text " + std::to_string(i);
    }
  }
};

template <class Draw>
void run_frames(Draw draw) {
  for (int f = 0; f < kFrames; ++f) (void)quarn::bench::bench_window_frame(draw);
}

void BM_LayerWidgets(benchmark::State& state) {
  Headless h;
  Values v;
  for (auto _ : state) {
    run_frames([&] {
      for (int i = 0; i < kWidgets; ++i) {
        switch (i % 4) {
          case 0: quarn::ui::button(v.labels[i], ImVec2(0, 0), "hover"); break;
          case 1: quarn::ui::drag_float(v.labels[i], v.floats[i], 0.1f, 0.0f, 10.0f, "%.2f", 120.0f); break;
          case 2: quarn::ui::text_input(v.labels[i], v.texts[i]); break;
          default: quarn::ui::text(v.labels[i]); break;
        }
      }
    });
  }
  state.counters["frames"] = kFrames;
}

void BM_PlainImGuiWidgets(benchmark::State& state) {
  Headless h;
  Values v;
  std::array<std::array<char, 64>, kWidgets> bufs{};
  for (int i = 0; i < kWidgets; ++i) v.texts[i].copy(bufs[i].data(), 63);
  for (auto _ : state) {
    run_frames([&] {
      for (int i = 0; i < kWidgets; ++i) {
        const char* l = v.labels[i].c_str();
        switch (i % 4) {
          case 0:
            ImGui::Button(l);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("hover");
            break;
          case 1:
            ImGui::SetNextItemWidth(120.0f);
            ImGui::DragFloat(l, &v.floats[i], 0.1f, 0.0f, 10.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
            break;
          case 2: ImGui::InputText(l, bufs[i].data(), bufs[i].size()); break;
          default: ImGui::TextUnformatted(l); break;
        }
      }
    });
  }
  state.counters["frames"] = kFrames;
}

BENCHMARK(BM_PlainImGuiWidgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerWidgets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
