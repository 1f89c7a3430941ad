// The Preview pane with a selected clip plus 50 slider, combo and colour rows, over
// 600 headless frames, against ImGui's own demo window in the same harness and run.
// The demo window is drawn with its sections and their first-level nodes open, as a
// user exploring it sees it (closed, it is little more than a list of headers); both
// report the vertices they produce per frame, so the two loads can be compared.
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/testing/media.hpp"
#include "quarn/ui/app/app.hpp"
#include "quarn/ui/panes/preview/preview_tab.hpp"
#include "quarn/ui/panes/widgets/rows.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/pane_frames.hpp"
#include "support/scratch_roots.hpp"

namespace {

constexpr int kRows = 50;

std::unique_ptr<quarn::ui::App> make_app() {
  const std::filesystem::path root = quarn::bench::use_scratch_roots("quarn-bench");
  auto device = quarn::gpu::Device::create_headless();
  if (!device) return nullptr;
  quarn::ui::GpuContext gpu{device->adapter_name(), "Gl", *device, device->queue()};
  quarn::ui::RenderState render{*device, device->queue()};
  auto app = quarn::ui::App::create(std::nullopt, std::move(gpu), std::move(render));
  if (!app) return nullptr;
  // A decoded picture to show: without one the pane would compose again every frame.
  const std::filesystem::path media = root / "bars.mp4";
  if (!quarn::test::make_media(quarn::test::split_args(
          "-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -pix_fmt yuv420p " + media.string())))
    return nullptr;
  if (!(*app)->decoding.decoder->open_source("m1", media.string())) return nullptr;
  quarn::core::Project p = quarn::core::Project::create();
  quarn::core::Track track = quarn::core::Track::create("v1", quarn::core::TrackKind::Video);
  quarn::core::Clip clip = quarn::core::Clip::create("c1", "m1", quarn::core::Time::ZERO,
                                                     quarn::core::Time::create(10, 1), quarn::core::Time::ZERO);
  quarn::core::Transform half = quarn::core::Transform::identity();
  half.scale = {0.5f, 0.5f};
  clip.transform = quarn::core::Animatable<quarn::core::Transform>::constant(half);
  track.clips = {clip};
  p.sequences.at(0).tracks = {track};
  (*app)->edit.history = quarn::core::UndoHistory::create(std::move(p));
  (*app)->edit.selection = {"c1"};
  return std::move(*app);
}

enum class Pick { A, B, C };
constexpr quarn::ui::ComboOption<Pick> kOptions[] = {{Pick::A, "Alpha"}, {Pick::B, "Beta"}, {Pick::C, "Gamma"}};

void BM_PreviewPaneAndRows(benchmark::State& state) {
  auto app = make_app();
  if (!app) {
    state.SkipWithError("no headless GPU device or no test media");
    return;
  }
  quarn::bench::PaneHarness h(false);
  std::array<float, kRows> values{};
  std::array<Pick, kRows> picks{};
  std::array<quarn::core::Rgba8, kRows> colours{};
  std::array<std::string, kRows> labels;
  for (int i = 0; i < kRows; ++i) labels[i] = "Row " + std::to_string(i);
  const auto draw = [&] {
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
  };
  // Until the decoder's picture is composed; the timed frames then reuse it.
  for (int i = 0; i < 500 && !app->rendering.frame_valid; ++i) {
    (void)quarn::bench::run_pane_frames(draw);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!app->rendering.frame_valid) {
    state.SkipWithError("the decoder delivered no picture");
    return;
  }
  const std::uint64_t renders = app->rendering.renders;
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += quarn::bench::run_pane_frames(draw);
  quarn::bench::count_pane_frames(state, vertices);
  state.counters["compositions"] = static_cast<double>(app->rendering.renders - renders);
}

void BM_DemoWindow(benchmark::State& state) { quarn::bench::demo_window_reference(state, false); }

BENCHMARK(BM_PreviewPaneAndRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
