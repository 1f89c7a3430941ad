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
#include "support/pane_frames.hpp"

namespace {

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
  (void)quarn::bench::run_pane_frames(draw);
  const std::size_t depth = editor->document.history->undo_depth();
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += quarn::bench::run_pane_frames(draw);
  if (editor->document.history->undo_depth() != depth) state.SkipWithError("drawing changed the document");
  quarn::bench::count_pane_frames(state, vertices);
}

void BM_DemoWindow(benchmark::State& state) { quarn::bench::demo_window_reference(state, true); }

BENCHMARK(BM_ShortcutsAndCaptionStyle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemoWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
