#pragma once
// The transport: how the playhead moves from frame to frame. The playhead, the
// play state, the sequence end and the In and Out marks are the edit state's, where
// the document's commands read them; the transport's own fields are the UI's.
// Changed on the UI thread only.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "quarn/core/edit/commands.hpp"
#include "quarn/core/value/time.hpp"
#include "quarn/ui/timeline/view_state.hpp"
#include "quarn/video/source_pool.hpp"

namespace quarn::ui {

struct Editor;

using ShuttleState = core::Transport;

// The play, shuttle and stop commands of the keyboard and the transport bar.
enum class TransportCommand { PlayPause, ShuttleReverse, Stop, ShuttleForward };

struct ResumeAfterScrub {
  ShuttleState state = ShuttleState::Stopped;
  std::int32_t speed = 0;
  friend bool operator==(const ResumeAfterScrub&, const ResumeAfterScrub&) = default;
};

// Tests inject their own clock; the program uses the steady clock.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct TransportError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

struct Transport {
  explicit Transport(core::EditorState& edit) : edit(edit) {}

  core::EditorState& edit;         // the playhead, play state, sequence end and marks
  std::int32_t shuttle_speed = 0;  // read only while shuttling: -1, -2, -4, -8, 2, 4, 8
  std::optional<ResumeAfterScrub> resume_after_scrub;
  std::chrono::steady_clock::time_point clock{};
  // Kept by the timeline tab while the playhead is dragged.
  bool scrubbing = false;
  float scrub_velocity = 0.0f;  // seconds of media per second
  MonotonicClock now_fn = [] { return std::chrono::steady_clock::now(); };

  [[nodiscard]] std::chrono::steady_clock::time_point now() const { return now_fn(); }
  // Negative times become 0/1, times past the sequence end become the end.
  [[nodiscard]] core::Time clamp_to_sequence(core::Time t) const;

  // The per-frame tick; `audio_position` only while an output plays.
  void advance_clock(std::optional<core::Time> audio_position);
  // playhead = time - offset, then play.
  void seek_relative(core::Time time, core::Time offset);
  // Snaps to the nearest frame, then moves n whole frames; stops the transport.
  [[nodiscard]] std::expected<void, TransportError> step_frames(std::int64_t n, std::uint32_t num, std::uint32_t den);
  void set_playhead_clamped(core::Time t);
  // The state machine of the commands, with the clock restart and the scrub resume
  // emptied; the audio follow is `transport_command`'s.
  void apply_command(TransportCommand command);
};

// The In..Out range when both marks are set and In < Out.
[[nodiscard]] std::optional<core::TimeRange> time_range_from_in_out(const Transport& transport);

// Seconds to a sample position at 48,000 Hz: negative and NaN give 0, values past
// the unsigned 64-bit range saturate.
[[nodiscard]] std::uint64_t seconds_to_sample_48k(double seconds) noexcept;

// A command followed by its epilogue: clock restart, scrub resume emptied, audio follow.
void transport_command(Editor& app, TransportCommand command);
// When an output exists: playing seeks it to the playhead and plays; else pauses.
void audio_follow(Editor& app);

// What the frame decoder should decode ahead; clears the scrub flag when no pointer
// button is down.
[[nodiscard]] video::TransportHint transport_hint(Transport& transport, bool any_pointer_button_down);

}  // namespace quarn::ui
