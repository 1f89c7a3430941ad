// The Preview pane with a selected clip plus 50 slider, combo and colour rows, over
// 600 headless frames, against ImGui's own demo window in the same harness and run.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "quarn/ui/app/app.hpp"
#include "quarn/ui/panes/preview/preview_tab.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/headless_imgui.hpp"

namespace {

constexpr int kFrames = 600;
constexpr int kRows = 50;

struct Headless : quarn::bench::HeadlessImGui {
  Headless() : HeadlessImGui({.display = ImVec2(1280, 2400), .pointer = ImVec2(640, 300)}) {}
};

template <class Draw>
void run_frames(Draw draw) {
  for (int f = 0; f < kFrames; ++f) {
    ImGui::NewFrame();
    quarn::ui::begin_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
  }
}

std::unique_ptr<quarn::ui::App> make_app() {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("quarn-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "cache");
  setenv("QUARN_CONFIG_DIR", (root / "config").c_str(), 1);
  setenv("QUARN_CACHE_DIR", (root / "cache").c_str(), 1);
  auto device = quarn::gpu::Device::create_headless();
  if (!device) return nullptr;
  quarn::ui::GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
  quarn::ui::RenderState render{*device, device->queue()};
  auto app = quarn::ui::App::create(std::nullopt, std::move(gpu), std::move(render));
  if (!app) return nullptr;
  quarn::core::Project p = quarn::core::Project::create();
  quarn::core::Track track = quarn::core::Track::create("v1", quarn::core::TrackKind::Video);
  quarn::core::Clip clip = quarn::core::Clip::create("c1", "m1", quarn::core::Time::ZERO,
                                                     quarn::core::Time::create(10, 1), quarn::core::Time::ZERO);
  quarn::core::Transform half = quarn::core::Transform::identity();
  half.scale = {0.5f, 0.5f};
  clip.transform = quarn::core::Animatable<quarn::core::Transform>::constant(half);
  track.clips = {clip};
  p.sequences.at(0).tracks = {track};
  (*app)->document.history.emplace(quarn::core::UndoHistory::create(std::move(p)));
  (*app)->document.selection.clip_ids = {"c1"};
  return std::move(*app);
}

enum class Pick { A, B, C };
constexpr quarn::ui::ComboOption<Pick> kOptions[] = {{Pick::A, "Alpha"}, {Pick::B, "Beta"}, {Pick::C, "Gamma"}};

void BM_PreviewPaneAndRows(benchmark::State& state) {
  auto app = make_app();
  if (!app) {
    state.SkipWithError("no headless GPU device");
    return;
  }
  Headless h;
  std::array<float, kRows> values{};
  std::array<Pick, kRows> picks{};
  std::array<quarn::core::Rgba8, kRows> colours{};
  std::array<std::string, kRows> labels;
  for (int i = 0; i < kRows; ++i) labels[i] = "Row " + std::to_string(i);
  for (auto _ : state) {
    run_frames([&] {
      ImGui::BeginChild("preview", ImVec2(0, 900));
      quarn::ui::preview_tab_ui(*app);
      ImGui::EndChild();
      for (int i = 0; i < kRows; ++i) {
        switch (i % 3) {
          case 0: quarn::ui::slider_row(labels[i], values[i], 0.0f, 1.0f, 0.5f, 0.0); break;
          case 1: quarn::ui::combo_row<Pick>(labels[i], labels[i], picks[i], kOptions, Pick::A); break;
          default: quarn::ui::color_row(labels[i], colours[i], quarn::core::Rgba8{255, 255, 255, 255}); break;
        }
      }
    });
  }
  state.counters["frames"] = kFrames;
}

void BM_DemoWindow(benchmark::State& state) {
  Headless h;
  for (auto _ : state) {
    run_frames([] {
      ImGui::End();
      bool open = true;
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1280, 2400));
      ImGui::ShowDemoWindow(&open);
      ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    });
  }
  state.counters["frames"] = kFrames;
}

BENCHMARK(BM_PreviewPaneAndRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
