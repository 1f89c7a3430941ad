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
#include "support/pane_frames.hpp"

namespace {

constexpr int kEffectsPerChain = 10;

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
  quarn::bench::PaneHarness h(true);
  const auto draw = [&] {
    ImGui::BeginChild("inspector", ImVec2(420, 0));
    quarn::ui::inspector_pane_ui(*editor, nullptr);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("effects", ImVec2(420, 0));
    quarn::ui::effects_pane_ui(*editor);
    ImGui::EndChild();
  };
  (void)quarn::bench::run_pane_frames(draw);
  const std::size_t depth = editor->document.history->undo_depth();
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += quarn::bench::run_pane_frames(draw);
  if (editor->document.history->undo_depth() != depth) state.SkipWithError("drawing changed the document");
  quarn::bench::count_pane_frames(state, vertices);
}

void BM_DemoWindow(benchmark::State& state) { quarn::bench::demo_window_reference(state, true); }

BENCHMARK(BM_InspectorAndEffects)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
