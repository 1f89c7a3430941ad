#pragma once
// Clip loudness normalisation: the button that measures each selected audio clip on
// its own on the "quarn-loudness" worker, and the measurement the worker runs. The
// frame loop applies the finished job's gains as one edit (poll_loudness_job).

#include <string>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_segment.hpp"
#include "quarn/ui/app/jobs.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct MediaState;
struct AnalysisState;

// What the worker gets: one segment per clip at 48,000 Hz with unity track gain,
// the shared buffers they read, and the target read when the button was clicked.
struct LoudnessJob {
  std::vector<audio::MixSegment> targets;
  audio::AudioBufferMap buffers;
  float target_lufs = -14.0f;
};

// The true peak a correction never pushes a clip past.
inline constexpr float kLoudnessCeilingDbtp = -1.0f;

// Each target mixed alone and metered; silent clips (-70 LUFS or below) are left out.
// The gain is the smaller of what reaches the target and what keeps the true peak at
// the ceiling; `held` says the ceiling decided.
[[nodiscard]] std::vector<LoudnessGain> measure_clip_loudness(const LoudnessJob& job);

// The selected clips and every clip linked to them, as targets: unlocked audio tracks
// only, and only clips that play sound.
[[nodiscard]] LoudnessJob collect_loudness_job(const core::EditorState& edit, const MediaState& media);

// The button's click: starts the worker or says on the status line why not.
void start_loudness_measurement(core::EditorState& edit, MediaState& media, AnalysisState& analysis);

// The button, as wide as the pane and 22 points high, with its click.
void normalize_selected_loudness(core::EditorState& edit, MediaState& media, AnalysisState& analysis);

}  // namespace quarn::ui
