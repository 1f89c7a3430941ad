#pragma once
// The frame loop's own steps, callable one by one so that tests can drive them.

#include <chrono>

#include "quarn/core/input/keymap.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/shell/repaint.hpp"

namespace quarn::core {
struct Sequence;
}  // namespace quarn::core

namespace quarn::core {
struct EditorState;
}  // namespace quarn::core

namespace quarn::ui {

struct Editor;
struct DecodingState;
struct AnalysisState;
struct Transport;
struct JobState;
struct MediaState;
struct ViewState;

inline constexpr std::chrono::seconds kRecoveryInterval{30};

// A text field or another widget holds the keyboard.
[[nodiscard]] bool keyboard_focused();
// True when no shortcut may run this frame: a modal dialog, the Hub, a pending
// recovery offer or a focused widget.
[[nodiscard]] bool shortcuts_blocked(const JobState& jobs, const ViewState& view, bool widget_has_focus);
// Step 3: the frame's key presses through the keymap, each action carried out.
void run_shortcuts(Editor& app, const core::KeyInput& keys, bool widget_has_focus);
void run_shortcut(Editor& app, core::ShortcutAction action);

// Step 4, after the clock: the strips being made wait while the transport plays or
// shuttles, or an export runs, so that playback or the encoder has the processor.
void hold_filmstrips_while_busy(JobState& jobs, const Transport& transport);

// Steps 5, 7 to 10 and 12 to 15.
void poll_export_job(core::EditorState& edit, JobState& jobs);
void poll_filmstrip_jobs(JobState& jobs, MediaState& media);
void poll_ingest_channel(Editor& app);
void poll_transcription_events(Editor& app);
void poll_model_download(core::EditorState& edit, JobState& jobs);
void poll_silence_job(core::EditorState& edit, AnalysisState& analysis);
void poll_loudness_job(core::EditorState& edit, AnalysisState& analysis);
void poll_cache_reaper(core::EditorState& edit, MediaState& media, JobState& jobs);
void write_due_recovery_snapshot(Editor& app);

// The status texts of the polling steps.
[[nodiscard]] std::string loudness_status(const core::Sequence* sequence, std::size_t count, float lo, float hi,
                                          std::size_t held);

// Step 24: the pictures this frame showed or passed while playing (playback_tally.cpp).
void tally_playback(core::EditorState& edit, Transport& transport, DecodingState& decoding);
// The sequence's frame rate that playback is paced to (30/1 without a sequence).
[[nodiscard]] core::FrameRate playback_rate(const core::Sequence* sequence);

// How often a running export, proxy, import, strip, stretch or silence job is looked at when
// nothing else asks for a frame. An export's count changes with every picture written
// (hundreds a second when pictures pass through), a proxy's figure every half second:
// two frames a second move the bar in steps of 2.5% for an export of 20 s and under 1%
// for one of a minute, while each frame on the software renderer costs some 26 ms of
// the processor time that the job's encoder is using.
inline constexpr std::chrono::milliseconds kJobPollInterval{500};

// Step 25: while playing, when the next picture is due; else nothing, now, or after
// the time left until something falls due. A running job asks for a frame no sooner
// than its poll interval; its end, a new picture and input each wake the loop at once.
[[nodiscard]] bool background_job_running(const Editor& app);
[[nodiscard]] Repaint repaint_answer(const Editor& app, std::chrono::steady_clock::time_point now);

}  // namespace quarn::ui
