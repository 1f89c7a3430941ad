#pragma once
// Playback paced to the sequence's frame rate: which picture the playhead is on, when
// the next one is due, the audio clock between device blocks, and the tally of
// pictures shown and skipped that the Performance readout and the driver's dump show.

#include <chrono>
#include <cstdint>
#include <optional>

#include "quarn/core/value/time.hpp"
#include "quarn/ui/app/audio_output.hpp"

namespace quarn::ui {

// The picture of a sequence at `rate` that `t` falls in: floor(t × num / den); times
// before zero are picture 0, and so is every time at a rate of 0.
[[nodiscard]] std::int64_t picture_at(core::Time t, core::FrameRate rate) noexcept;

// Wall time until the picture after (or, playing backwards, before) the one at
// `playhead` begins, moving at `speed` media seconds per second; none at speed 0 or a
// rate of 0. Playing backwards the next picture is due as soon as the playhead leaves
// this one.
[[nodiscard]] std::optional<std::chrono::nanoseconds> until_next_picture(core::Time playhead, core::FrameRate rate,
                                                                         double speed) noexcept;

// The heard position at `now`: the device moves it a block at a time, so between
// blocks it runs on with the wall clock from the moment it last moved, by at most one
// block (a stalled device stops the clock instead of letting it run away).
[[nodiscard]] core::Time audio_clock_at(const AudioOutputStats& stats, std::chrono::steady_clock::time_point now);

// The clock the playhead follows: `clock` unless it lies behind `playhead` by no
// more than one block, which is the run-on overshooting a block that came late (or
// the heard position held at a seek while the device's latency drains); holding the
// playhead there keeps the picture from stepping back. A larger step back is a seek.
[[nodiscard]] core::Time held_audio_clock(core::Time clock, core::Time playhead, const AudioOutputStats& stats);

struct PlaybackCounts {
  std::uint64_t shown = 0;    // pictures shown complete, each counted once
  std::uint64_t skipped = 0;  // pictures due that were never shown
  std::uint64_t draws = 0;    // frames drawn while playing
  std::chrono::nanoseconds playing{0};
  std::chrono::nanoseconds cpu{0};  // the process's CPU time over those frames

  [[nodiscard]] std::uint64_t due() const noexcept { return shown + skipped; }
  friend bool operator==(const PlaybackCounts&, const PlaybackCounts&) = default;
};

// Pictures count while the transport plays forward at normal speed: each one the
// playhead reaches is due, and it is shown when a frame drawn while the playhead is
// on it holds its complete picture. One the playhead left before that is skipped.
class PlaybackTally {
 public:
  // One frame drawn while playing: the picture the playhead is on and whether the
  // preview holds that picture complete.
  void on_frame(std::int64_t playhead_picture, bool shown);
  // Playback stopped, jumped or left normal speed with the playhead on
  // `playhead_picture`: the pictures passed since the last one shown are skipped,
  // and the next frame starts afresh.
  void interrupt(std::int64_t playhead_picture);
  // Wall and CPU time of one frame while playing.
  void add_time(std::chrono::nanoseconds wall, std::chrono::nanoseconds cpu) noexcept;
  void reset() noexcept { *this = PlaybackTally{}; }

  [[nodiscard]] const PlaybackCounts& counts() const noexcept { return counts_; }
  [[nodiscard]] bool running() const noexcept { return next_due_.has_value(); }

 private:
  void pass(std::int64_t playhead_picture);

  std::optional<std::int64_t> next_due_;  // the first picture neither shown nor skipped
  PlaybackCounts counts_;
};

// The frame loop's side of the pacing, kept between frames.
struct PlaybackPacing {
  PlaybackTally tally;
  // The playhead before and after this frame's clock advance, and where the last
  // tallied frame left it: any other move is a jump.
  core::Time advanced_from, advanced_to;
  std::optional<core::Time> left_at;
  // The playhead the preview last held a complete picture for.
  std::optional<core::Time> shown_playhead;
  std::optional<std::chrono::steady_clock::time_point> last_wall;
  std::optional<std::chrono::nanoseconds> last_cpu;
};

// The process's CPU time so far, every thread counted.
[[nodiscard]] std::chrono::nanoseconds process_cpu_time() noexcept;

}  // namespace quarn::ui
