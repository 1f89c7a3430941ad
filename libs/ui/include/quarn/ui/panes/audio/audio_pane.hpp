#pragma once
// The Audio & Tracks pane: the loudness target, a mixer row per track, ducking of
// music under dialogue, the track and master effect chains, and silence detection
// with ripple cuts, all on the active sequence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/core/document/anim.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct AnalysisState;
struct Editor;
struct MediaState;

// The pane body, called by the dock inside a vertical scroll area.
void audio_pane_ui(Editor& app);

// What the mixer rows asked for during one frame, applied after the last row.
struct TrackChange {
  std::size_t track = 0;
  float gain = 1.0f;
  bool muted = false, solo = false, locked = false;
};
struct LaneMove {
  std::size_t lane = 0;
  int step = 0;  // -1 up, +1 down
};
struct MixerRecords {
  std::vector<LaneMove> moves;
  std::vector<std::size_t> removals;
  std::vector<TrackChange> changes;
  // A gain row's drag went on this frame: the changes are written in place.
  bool continuing_drag = false;
};

// Lane moves, then lane removals, then the track changes, each its own step, in
// that order. A move or removal that changes nothing still records its step.
void apply_mixer_records(core::EditorState& edit, const MixerRecords& records);

// t - start, clamped to [0, end - start].
[[nodiscard]] core::Time clamp_to_clip_local(core::Time start, core::Time end, core::Time t);

// The depth of ducking, 10^(-12/20), and its ramps.
[[nodiscard]] float duck_gain_factor() noexcept;
inline constexpr core::Time kDuckRamp = core::Time::create(1, 4);

// The clip's gain under the speech ranges: none when no range overlaps the clip
// [start, end). Otherwise the envelope (1, ramps of kDuckRamp down to `factor`
// over each range and back) multiplied into the gain: a constant c gives keyframes
// of c and c * factor; a curve keeps its keyframes, scaled by the envelope at their
// times, and gains the envelope's keyframes at value_at(t) times the envelope.
[[nodiscard]] std::optional<core::Animatable<float>> ducked_gain(const core::Animatable<float>& gain, core::Time start,
                                                                 core::Time end,
                                                                 std::span<const core::TimeRange> speech, float factor);

// The pane's actions; each reports on the status line.
void duck_music_under_dialogue(core::EditorState& edit, MediaState& media, AnalysisState& analysis);
void start_silence_analysis(core::EditorState& edit, MediaState& media, AnalysisState& analysis);
void apply_silence_cuts(core::EditorState& edit, AnalysisState& analysis);
// Drops the stored analysis and its red marks on the timeline.
void discard_silence_analysis(AnalysisState& analysis);

// round(end of the sequence x 48,000), negative as 0 and saturated at the top.
[[nodiscard]] std::uint64_t analysis_length_samples(core::Time end);

}  // namespace quarn::ui
