// Silence detection over the whole mix on the "quarn-silence" worker, and the ripple
// cuts of the silent regions it found.
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "quarn/audio/mix_plan.hpp"
#include "quarn/core/edit/lanes.hpp"
#include "quarn/core/edit/split.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/panes/audio/audio_pane.hpp"

namespace quarn::ui {

// Gathers the segments, the buffer snapshot and the length here, then hands them to the worker.
// The refusals come before the old marks are cleared, so a start that is turned down leaves them
// in place.
void start_silence_analysis(core::EditorState& edit, MediaState& media, AnalysisState& analysis) {
  const core::Sequence* seq = active_sequence(edit);
  if (analysis.silence.running()) {
    edit.status_line = "Already analyzing";
    return;
  }
  // Without a sequence the length is 0, which leads to the same message as an empty timeline.
  const std::uint64_t length = seq != nullptr ? analysis_length_samples(core::end_time(*seq)) : 0;
  auto buffers = std::make_shared<const audio::AudioBufferMap>(sequence_cache_snapshot(media));
  std::vector<audio::MixSegment> inputs;
  if (seq != nullptr && length > 0) inputs = audio::collect_mix_tracks(*seq, core::kMixSampleRate, *buffers);
  if (length == 0 || inputs.empty()) {
    edit.status_line = "No audio on the timeline";
    return;
  }
  analysis.silence_ranges.clear();
  // start() supplies the text for the status line.
  edit.status_line =
      analysis.silence.start(std::move(inputs), std::move(buffers), length, analysis.silence_params, woken_on_end());
}

void apply_silence_cuts(core::EditorState& edit, AnalysisState& analysis_state) {
  // Taken into a local before clear_result drops the stored one.
  std::optional<audio::SilenceAnalysis> analysis = analysis_state.silence.result();
  analysis_state.silence.clear_result();
  analysis_state.silence_ranges.clear();
  std::vector<core::TimeRange> ranges;
  if (analysis) {
    // An end before its start is raised to the start, so a span from 4800 to 4000 becomes an empty
    // range at 4800.
    for (const audio::SilenceSpan& s : analysis->silence)
      ranges.push_back(core::TimeRange::from_samples_48k(s.start_frame, std::max(s.end_frame, s.start_frame)));
  }
  // The ranges go in together because each is measured on the timeline as it stood before any cut.
  commit_sequence_edit(edit, [&](core::Sequence& seq) {
    (void)core::ripple_delete_ranges(seq, ranges);
    // Follows the deletion, which can leave lanes without clips.
    core::trim_trailing_empty_lanes(seq);
  });
  edit.status_line = fmt::format("Removed {} silent regions", ranges.size());
}

void discard_silence_analysis(AnalysisState& analysis) {
  analysis.silence.clear_result();
  // Marks of an analysis that is gone would point at nothing.
  analysis.silence_ranges.clear();
}

}  // namespace quarn::ui
