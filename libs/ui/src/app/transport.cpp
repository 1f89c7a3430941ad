// The transport clock, its positioning operations and its commands.
#include "quarn/ui/app/transport.hpp"

#include <cmath>
#include <limits>

#include "quarn/ui/app/editor.hpp"

namespace quarn::ui {

namespace {

using core::Time;
using i128 = __int128;

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Casting NaN or an out-of-range double to an integer is undefined, so these are caught first. The
// upper literal rounds to 2^63 as a double, one past the largest value, hence the >=.
std::int64_t saturating_i64(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

Time Transport::clamp_to_sequence(Time t) const {
  if (t.num < 0) return Time{0, 1};
  if (edit.sequence_end < t) return edit.sequence_end;
  return t;
}

// Playback follows the audio position when there is one and elapsed time otherwise; shuttling uses
// elapsed time alone. At speed -2, half a second moves the playhead back by 1 s.
void Transport::advance_clock(std::optional<Time> audio_position) {
  const auto now_at = now();
  const double elapsed = seconds_between(clock, now_at);
  // Updated even when stopped, so idle time is not added to the first move afterwards.
  clock = now_at;
  Time next = edit.playhead;
  switch (edit.transport) {
    case ShuttleState::Stopped: return;
    case ShuttleState::Playing:
      next = audio_position ? *audio_position : edit.playhead + core::time_from_secs(elapsed);
      break;
    case ShuttleState::Shuttling:
      if (shuttle_speed == 0) return;
      next = edit.playhead + core::time_from_secs(elapsed * static_cast<double>(shuttle_speed));
      break;
  }
  edit.playhead = clamp_to_sequence(next);
  const bool shuttling = edit.transport == ShuttleState::Shuttling;
  const auto stop_at = [&](Time at) {
    edit.playhead = at;
    edit.transport = ShuttleState::Stopped;
    clock = now_at;
    resume_after_scrub.reset();
  };
  // Reaching the end stops forward motion. Reverse shuttling is exempt, or it could not leave the
  // end of the sequence.
  if (!(edit.sequence_end > edit.playhead) && !(shuttling && shuttle_speed <= 0)) {
    stop_at(edit.sequence_end);
  } else if (shuttling && shuttle_speed < 0 && edit.playhead.num == 0) {
    stop_at(Time{0, 1});
  }
}

// Starts playback from time minus offset, whatever the state was before. The audio output is not
// touched here.
void Transport::seek_relative(Time time, Time offset) {
  edit.playhead = clamp_to_sequence(time - offset);
  edit.transport = ShuttleState::Playing;
  clock = now();
  resume_after_scrub.reset();
}

// Stops and moves by n frames at num/den frames per second, after rounding the playhead to the
// nearest frame. At 30000/1001, a playhead of 1.001 s is frame 30, and n = 1 gives 31031/30000 s.
// A zero num is refused before any state changes, because it becomes the denominator of the
// result.
std::expected<void, TransportError> Transport::step_frames(std::int64_t n, std::uint32_t num, std::uint32_t den) {
  if (num == 0) return std::unexpected(TransportError{"time denominator must be non-zero"});
  edit.transport = ShuttleState::Stopped;
  clock = now();
  resume_after_scrub.reset();
  const double exact = edit.playhead.as_secs_f64() * static_cast<double>(num) / static_cast<double>(den);
  std::int64_t frame = saturating_i64(std::round(exact));
  // Added in 128 bits so that a large n cannot overflow; stepping back past the start lands on
  // frame 0.
  const i128 moved = i128(frame) + i128(n);
  frame = moved <= 0
              ? 0
              : (moved > i128(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                        : static_cast<std::int64_t>(moved));
  Time next{0, 1};
  if (frame != 0) {
    const i128 product = i128(frame) * i128(den);
    const std::int64_t p = product > i128(std::numeric_limits<std::int64_t>::max())
                               ? std::numeric_limits<std::int64_t>::max()
                               : static_cast<std::int64_t>(product);
    next = Time::create(p, num);
  }
  edit.playhead = edit.sequence_end < next ? edit.sequence_end : next;
  return {};
}

void Transport::set_playhead_clamped(Time t) { edit.playhead = clamp_to_sequence(t); }

void Transport::apply_command(TransportCommand command) {
  switch (command) {
    case TransportCommand::PlayPause:
      edit.transport = edit.transport == ShuttleState::Stopped ? ShuttleState::Playing : ShuttleState::Stopped;
      break;
    case TransportCommand::ShuttleReverse:
      // Repeated presses give -1, -2, -4 and then -8, where the speed stays.
      if (edit.transport == ShuttleState::Shuttling && shuttle_speed < 0) {
        shuttle_speed = std::max(2 * shuttle_speed, -8);
      } else {
        edit.transport = ShuttleState::Shuttling;
        shuttle_speed = -1;
      }
      break;
    case TransportCommand::Stop: edit.transport = ShuttleState::Stopped; break;
    case TransportCommand::ShuttleForward:
      // Repeated presses go from stopped to normal play, then to speeds 2, 4 and 8. From reverse,
      // one press returns to normal play.
      if (edit.transport == ShuttleState::Stopped) {
        edit.transport = ShuttleState::Playing;
      } else if (edit.transport == ShuttleState::Playing) {
        edit.transport = ShuttleState::Shuttling;
        shuttle_speed = 2;
      } else if (shuttle_speed >= 1) {
        shuttle_speed = std::min(2 * shuttle_speed, 8);
      } else {
        edit.transport = ShuttleState::Playing;
      }
      break;
  }
  // Restarted for every command, so the new state counts its time from now.
  clock = now();
  resume_after_scrub.reset();
}

std::optional<core::TimeRange> time_range_from_in_out(const Transport& transport) {
  if (!transport.edit.in_point || !transport.edit.out_point) return std::nullopt;
  // Equal points make an empty range and are refused along with reversed ones.
  if (!(*transport.edit.in_point < *transport.edit.out_point)) return std::nullopt;
  return core::TimeRange::from_start_end(*transport.edit.in_point, *transport.edit.out_point);
}

// Rounds down to a whole sample: 0.5 s is sample 24000. NaN and negative times give 0, and values
// too large for the type give its maximum.
std::uint64_t seconds_to_sample_48k(double seconds) noexcept {
  const double samples = seconds * 48000.0;
  if (std::isnan(samples) || samples <= 0.0) return 0;
  if (samples >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

void audio_follow(Editor& app) {
  if (!app.audio_output) return;
  // Sound runs at normal speed only, so shuttling pauses it. The seek comes first so that play
  // begins at the playhead.
  if (app.edit.transport == ShuttleState::Playing) {
    audio_output_seek(*app.audio_output, seconds_to_sample_48k(app.edit.playhead.as_secs_f64()));
    audio_output_play(*app.audio_output);
  } else {
    audio_output_pause(*app.audio_output);
  }
}

void transport_command(Editor& app, TransportCommand command) {
  app.transport.apply_command(command);
  audio_follow(app);
}

// Besides answering, this ends a scrub once no pointer button is down. While a scrub lasts, its
// velocity decides and the transport state is ignored; speeds within 0.05 either way count as
// still.
video::TransportHint transport_hint(Transport& transport, bool any_pointer_button_down) {
  if (!any_pointer_button_down) transport.scrubbing = false;
  if (transport.scrubbing) {
    if (transport.scrub_velocity > 0.05f) return video::TransportHint::ScrubForward;
    if (transport.scrub_velocity < -0.05f) return video::TransportHint::Reverse;
    return video::TransportHint::Still;
  }
  switch (transport.edit.transport) {
    case ShuttleState::Stopped: return video::TransportHint::Still;
    case ShuttleState::Playing: return video::TransportHint::Forward;
    case ShuttleState::Shuttling:
      if (transport.shuttle_speed >= 1) return video::TransportHint::Forward;
      if (transport.shuttle_speed < 0) return video::TransportHint::Reverse;
      return video::TransportHint::Still;
  }
  return video::TransportHint::Still;
}

}  // namespace quarn::ui
