// The Captions pane's transcript of 30,000 words (over three hours of speech) drawn
// for 600 headless frames with the row cache, which lays out only the rows in view,
// against laying out every row each frame, in the same harness and run. Both report
// the words they draw per frame.
#include "quarn/ui/panes/captions/captions_pane.hpp"

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "quarn/core/edit/lanes.hpp"
#include "quarn/ui/app/edit_followup.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/widgets/item_log.hpp"
#include "support/pane_frames.hpp"
#include "support/scratch_roots.hpp"

namespace {

constexpr int kFrames = 600;
constexpr int kWords = 30000;

struct Headless : quarn::bench::HeadlessImGui {
  Headless() : HeadlessImGui({.display = ImVec2(420, 900), .pointer = ImVec2(200, 300), .program_fonts = true}) {}
};

// The transcript of one source playing the whole sequence: words of 3 to 9 letters,
// 0.4 s each every 0.4 s, a sentence end every eleventh.
std::unique_ptr<quarn::ui::Editor> make_editor() {
  namespace core = quarn::core;
  (void)quarn::bench::use_scratch_roots("quarn-bench-captions");
  auto editor = quarn::ui::Editor::create(std::nullopt);
  if (!editor) return nullptr;
  core::Project p = core::Project::create();
  core::MediaItem item;
  item.id = "m1";
  item.file_path = "/nonexistent/m1.wav";
  item.duration = core::Time{kWords * 2, 5};
  item.has_audio = true;
  p.media_bin.insert(item);
  core::Sequence& seq = p.sequences.at(0);
  core::append_lane(seq);
  seq.tracks[1].clips =
      core::CowVec<core::Clip>({core::Clip::create("a", "m1", core::Time::ZERO, item.duration, core::Time::ZERO)});
  editor->edit.history = core::UndoHistory::create(std::move(p));
  editor->edit.active_sequence = 0;
  core::Transcript t{"en", "tiny", {}};
  for (int k = 0; k < kWords; ++k) {
    std::string text(static_cast<std::size_t>(3 + k % 7), static_cast<char>('a' + k % 26));
    if (k % 11 == 10) text += '.';
    t.words.push_back(core::Word{std::move(text), core::TimeRange{core::Time{k * 2, 5}, core::Time{2, 5}},
                                 k % 13 == 0 ? 0.4f : 0.9f});
  }
  editor->media.transcript_by_source["m1"] = std::move(t);
  quarn::ui::resync_audio(*editor);
  editor->edit.playhead = core::Time{kWords / 5, 1};
  return editor;
}

void draw_transcript(benchmark::State& state, bool all_rows) {
  auto editor = make_editor();
  if (!editor) {
    state.SkipWithError("no editor");
    return;
  }
  Headless h;
  std::uint64_t words = 0;
  const auto frames = [&] {
    auto transcript = [&] {
      ImGui::BeginChild("caption_transcript", ImVec2(0.0f, 600.0f), true);
      // Half-way down, as when reading an hour in.
      ImGui::SetScrollY(ImGui::GetScrollMaxY() * 0.5f);
      quarn::ui::CaptionFrameOutputs outputs;
      quarn::ui::transcript_rows_ui(editor->panes.captions, editor->captions, editor->edit.playhead, outputs, all_rows);
      ImGui::EndChild();
      words += quarn::ui::item_log().items().size();
    };
    for (int f = 0; f < kFrames; ++f) (void)quarn::bench::bench_window_frame(transcript);
  };
  frames();
  words = 0;
  for (auto _ : state) frames();
  state.counters["frames"] = kFrames;
  state.counters["words_per_frame"] = static_cast<double>(words) / static_cast<double>(kFrames * state.iterations());
}

void BM_TranscriptRowCache(benchmark::State& state) { draw_transcript(state, false); }
void BM_TranscriptEveryRow(benchmark::State& state) { draw_transcript(state, true); }

BENCHMARK(BM_TranscriptRowCache)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TranscriptEveryRow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
