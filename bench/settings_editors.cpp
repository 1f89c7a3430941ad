// The settings window's Shortcuts page with a filter typed (two sections of rows
// with key caps) beside the Captions pane's Style section, over 600 headless frames,
// against ImGui's own demo window in the same harness and run (its sections open, as
// in the Effects pane's benchmark). Both report their vertices per frame.
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/captions/style_editor.hpp"
#include "quarn/ui/settings_ui/shortcuts_page.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/pane_frames.hpp"
#include "support/scratch_roots.hpp"

namespace {

std::unique_ptr<quarn::ui::Editor> make_editor() {
  (void)quarn::bench::use_scratch_roots("quarn-bench-settings-editors");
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
  quarn::bench::PaneHarness h(true);
  const auto draw = [&] {
    ImGui::BeginChild("shortcuts", ImVec2(720, 0));
    quarn::ui::shortcuts_page_ui(*editor);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("caption-style", ImVec2(420, 0));
    quarn::ui::caption_style_editor(*editor);
    ImGui::EndChild();
  };
  quarn::bench::time_pane_frames(state, draw, [&] { return editor->document.history->undo_depth(); });
}

void BM_DemoWindow(benchmark::State& state) { quarn::bench::demo_window_reference(state, true); }

BENCHMARK(BM_ShortcutsAndCaptionStyle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
