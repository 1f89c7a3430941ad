// The timeline widget's cost per frame: 600 headless frames of a 20-track sequence
// of 10,000 clips, 2,560 px wide, with about 100 waveforms in view, against the same
// frames drawing 10,000 plain rectangles through the draw list, in the same run.
#include "quarn/ui/timeline/timeline_view.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "quarn/ingest/waveform.hpp"
#include "quarn/ui/toolkit/fonts.hpp"
#include "support/big_project.hpp"
#include "support/headless_imgui.hpp"

namespace {

constexpr int kFrames = 600;
constexpr int kTracks = 20;
constexpr int kClipsPerTrack = 500;
constexpr double kClipSeconds = 2.5;  // 2,420 px of lanes at 100 px/s show about ten per track
const ImVec2 kDisplay(2560, 1600);

// Each benchmark holds one of these as its first local, so the ImGui set-up is there before the
// first NewFrame and outlives the last Render.
struct Headless : quarn::bench::HeadlessImGui {
  Headless()
      : HeadlessImGui(
            {.display = kDisplay, .pointer = ImVec2(600, 400), .program_fonts = true, .vertex_offset = true}) {}
};

quarn::core::Project big_project() {
  quarn::core::Project p = quarn::core::Project::create();
  // The name matches the key under which BM_TimelineView stores its peaks.
  quarn::bench::add_clip_grid(p.sequences.at(0), kTracks, kClipsPerTrack, kClipSeconds, kClipSeconds, "tone");
  return p;
}

// 2.5 s at 48 kHz is 120,000 mono samples; a step of 0.0576 radians makes a tone of about 440 Hz.
quarn::ingest::WaveformPeaks tone_peaks() {
  const auto frames = static_cast<std::size_t>(kClipSeconds * 48000);
  std::vector<std::int16_t> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<std::int16_t>(12000 * std::sin(i * 0.0576));
  return quarn::ingest::build_waveform_peaks(samples, samples.size(), 48000, 1, frames);
}

// One call draws all 600 frames, so a reported time covers the whole batch and must be divided by
// 600 for the cost of a frame.
template <class Draw>
void run_frames(Draw draw) {
  for (int f = 0; f < kFrames; ++f) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kDisplay);
    // Begin reads the padding, so it is pushed before that call and popped once per frame to keep
    // the style stack balanced. With none, content gets the full 2,560 px.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
  }
}

void BM_TimelineView(benchmark::State& state) {
  Headless h;
  const quarn::core::Project project = big_project();
  quarn::ui::WaveformPeaksMap peaks{{"tone", tone_peaks()}};
  // Kept outside the loops so that view state carries over from one frame to the next, as it would
  // in use.
  quarn::ui::TimelineViewState view;
  std::size_t waveforms = 0;
  for (auto _ : state) {
    run_frames([&] {
      quarn::ui::TimelineInput input;
      input.project = project;
      input.view = &view;
      input.waveform_peaks = &peaks;
      benchmark::DoNotOptimize(quarn::ui::timeline_view_ui(input));
    });
  }
  // Waveforms in view: audio clips whose start lies within the lanes' width.
  for (int t = 1; t < kTracks; t += 2) waveforms += static_cast<std::size_t>(std::ceil(2420 / (kClipSeconds * 100)));
  // Worked out from the constants, not counted while drawing: ceil(2420 / 250) = 10 clips on each
  // of the 10 odd-numbered tracks gives 100.
  state.counters["waveforms"] = static_cast<double>(waveforms);
}

void BM_PlainRectangles(benchmark::State& state) {
  Headless h;
  for (auto _ : state) {
    run_frames([] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      // 250 columns 10 px apart and 40 rows 40 px apart hold the 10,000 rectangles. Index 251
      // lands at (10, 40), and the last ends at (2498, 1590), so the whole grid fits the 2560x1600
      // display.
      for (int i = 0; i < kTracks * kClipsPerTrack; ++i) {
        const float x = static_cast<float>(i % 250) * 10.0f;
        const float y = static_cast<float>(i / 250) * 40.0f;
        list->AddRectFilled(ImVec2(x, y), ImVec2(x + 8, y + 30), IM_COL32(50, 85, 145, 255), 4.0f);
      }
    });
  }
}

BENCHMARK(BM_TimelineView)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainRectangles)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
