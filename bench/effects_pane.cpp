// The Inspector and the Effects pane with ten effects on each of the two selected
// clips' chains, over 600 headless frames, against ImGui's own demo window in the
// same harness and run (its sections open, as in the Preview pane's benchmark). Both
// report the vertices they produce per frame, so the two loads can be compared.
#include "quarn/ui/panes/effects/effects_pane.hpp"

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/inspector/inspector_pane.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/pane_frames.hpp"
#include "support/scratch_roots.hpp"

namespace {

constexpr int kEffectsPerChain = 10;

// A linked video and audio clip, each with ten effects of its sort, both selected.
std::unique_ptr<quarn::ui::Editor> make_editor() {
  namespace core = quarn::core;
  (void)quarn::bench::use_scratch_roots("quarn-bench-effects");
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
  editor->edit.history = core::UndoHistory::create(std::move(p));
  editor->edit.active_sequence = 0;
  editor->edit.selection = {"cv", "ca"};
  editor->edit.playhead = core::Time::create(2, 1);
  return editor;
}

void BM_InspectorAndEffects(benchmark::State& state) {
  const auto editor = make_editor();
  quarn::bench::time_editor_panes(state, editor, [&] {
    quarn::bench::side_by_side(
        "inspector", 420, [&] { quarn::ui::inspector_pane_ui(*editor, nullptr); }, "effects", 420,
        [&] { quarn::ui::effects_pane_ui(*editor); });
  });
}

void BM_DemoWindow(benchmark::State& state) { quarn::bench::demo_window_reference(state, true); }

BENCHMARK(BM_InspectorAndEffects)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
