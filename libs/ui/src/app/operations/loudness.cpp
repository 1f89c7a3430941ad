// Clip loudness normalisation: the button, the targets it collects and the
// measurement on the worker thread.
#include "quarn/ui/app/loudness.hpp"

#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "quarn/audio/clip_audio.hpp"
#include "quarn/audio/loudness.hpp"
#include "quarn/audio/mixer.hpp"
#include "quarn/core/edit/clips.hpp"
#include "quarn/ui/app/audio_buffers.hpp"
#include "quarn/ui/app/editor.hpp"
#include "quarn/ui/widgets/widgets.hpp"

namespace quarn::ui {
namespace {

constexpr std::size_t kBlockFrames = 4096;
// At or below this the meter found no gated block: silence, or under 400 ms.
constexpr float kSilentLufs = -70.0f;

float sequence_target(const core::Sequence* seq) { return seq != nullptr ? seq->target.loudness_lufs : -14.0f; }

}  // namespace

// Works only on what the job carries, so it needs no editor state while it runs on the worker.
// Each target gets a fresh meter and is judged on its own.
std::vector<LoudnessGain> measure_clip_loudness(const LoudnessJob& job) {
  std::vector<LoudnessGain> out;
  std::vector<float> block(kBlockFrames * 2, 0.0f);
  for (const audio::MixSegment& target : job.targets) {
    audio::LoudnessMeter meter(core::kMixSampleRate, 2);
    for (std::uint64_t offset = 0; offset < target.length; offset += kBlockFrames) {
      // The last block is cut to what remains: 10,000 frames are rendered as 4096, 4096 and 1808.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, target.length - offset));
      // The mixer is handed this one segment only, so overlapping clips do not colour the
      // measurement. The position is on the timeline, hence the segment's start plus the offset.
      audio::Mixer::render_block({&target, 1}, job.buffers, target.start_sample + offset, block.data(), n * 2, 2);
      meter.push_interleaved(block.data(), n * 2);
    }
    const audio::LoudnessReport report = std::move(meter).report();
    // A silent target gets no entry, so the result can be shorter than the target list; entries
    // are matched by clip id, not by position.
    if (report.integrated_lufs <= kSilentLufs) continue;
    const float wanted = job.target_lufs - report.integrated_lufs;
    // The room left for the true peak limits the gain. For a target of -14, a clip at -20 LUFS
    // wants +6 dB; if the ceiling were -1 and its peak -3 dBTP, it would get +2 dB and the flag
    // that marks it as limited.
    const float ceiling = kLoudnessCeilingDbtp - report.true_peak_dbtp;
    out.push_back({target.clip_id, std::min(wanted, ceiling), wanted > ceiling});
  }
  return out;
}

// Gathers everything the measurement reads into one value. Without an active sequence the target
// list stays empty, which the caller reports as nothing selected.
LoudnessJob collect_loudness_job(const core::EditorState& edit, const MediaState& media) {
  LoudnessJob job;
  job.target_lufs = sequence_target(active_sequence(edit));
  const core::Sequence* seq = active_sequence(edit);
  if (seq == nullptr) return job;
  // A selected video clip brings in the audio clip it was imported with.
  std::set<std::string> ids;
  for (const std::string& id : edit.selection) {
    for (std::string& member : core::link_group_ids(*seq, id)) ids.insert(std::move(member));
  }
  job.buffers = sequence_cache_snapshot(media);
  // The predicate turns down keys with no buffer in the snapshot, which therefore has to be filled
  // first.
  job.targets = audio::collect_selected_audio_segments(
      seq->tracks, ids, [&](const std::string& key) { return job.buffers.contains(key); });
  return job;
}

void start_loudness_measurement(core::EditorState& edit, MediaState& media, AnalysisState& analysis) {
  if (analysis.loudness.running()) {
    edit.status_line = "Already measuring loudness";
    return;
  }
  LoudnessJob job = collect_loudness_job(edit, media);
  if (job.targets.empty()) {
    edit.status_line = "Select audio clips to normalize";
    return;
  }
  // Read before the job is moved into the worker's closure, since the status line still needs it.
  const std::size_t count = job.targets.size();
  const bool started = log::spawn_named_worker(
      analysis.loudness, "quarn-loudness", [job = std::move(job)] { return measure_clip_loudness(job); },
      woken_on_end());
  edit.status_line = started ? fmt::format("Measuring {} clip{}\u2026", count, count == 1 ? "" : "s")
                             : std::string("Could not start the loudness measurement");
}

void normalize_selected_loudness(core::EditorState& edit, MediaState& media, AnalysisState& analysis) {
  const bool running = analysis.loudness.running();
  const bool enabled = !running && !edit.selection.empty();
  const float target = sequence_target(active_sequence(edit));
  const std::string label =
      running ? std::string("Measuring\u2026") : fmt::format("Normalize selection to {:.1f} LUFS", target);
  const std::string hover =
      enabled ? fmt::format(
                    "Measures each selected audio clip on its own and sets its gain so it reaches {:.1f} "
                    "LUFS, holding true peak under {:.0f} dBTP. Selecting a video clip reaches the audio it "
                    "was imported with.",
                    target, kLoudnessCeilingDbtp)
      : running ? std::string("A loudness measurement is already running")
                : std::string("Select clips on the timeline first");
  ImGui::BeginDisabled(!enabled);
  const Response r = button(label, ImVec2(ImGui::GetContentRegionAvail().x, 22.0f), hover);
  ImGui::EndDisabled();
  // ImGui does not report a disabled item as hovered unless asked, and the reason for the disabled
  // button should still be readable.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", hover.c_str());
  }
  if (r.clicked) start_loudness_measurement(edit, media, analysis);
}

}  // namespace quarn::ui
