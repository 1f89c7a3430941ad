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
  const auto editor = make_editor();
  quarn::bench::time_editor_panes(state, editor, [&] {
    quarn::bench::side_by_side(
        "shortcuts", 720, [&] { quarn::ui::shortcuts_page_ui(editor->edit, editor->view, editor->keymap); },
        "caption-style", 420, [&] { quarn::ui::caption_style_editor(editor->edit, editor->captions, editor->panes); });
  });
}

void BM_DemoWindow(benchmark::State& state) { quarn::bench::demo_window_reference(state, true); }

BENCHMARK(BM_ShortcutsAndCaptionStyle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
