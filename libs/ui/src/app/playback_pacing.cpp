// Picture arithmetic, the extrapolated audio clock and the shown/skipped tally.
#include "quarn/ui/app/playback_pacing.hpp"

#include <algorithm>
#include <cmath>

#include <time.h>

namespace quarn::ui {

namespace {

using i128 = __int128;

}  // namespace

// Index of the picture on screen at t: 1.5 s at 30000/1001 is 44.96, so picture 44. Times at or
// before zero and invalid rates give 0.
std::int64_t picture_at(core::Time t, core::FrameRate rate) noexcept {
  if (rate.num == 0 || rate.den == 0 || t.den == 0 || t.num <= 0) return 0;
  // t × num / den, floored, with the cross product in 128 bits.
  const i128 p = i128(t.num) * i128(rate.num);
  const i128 q = i128(t.den) * i128(rate.den);
  const i128 n = p / q;
  return n > i128(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
}

std::optional<std::chrono::nanoseconds> until_next_picture(core::Time playhead, core::FrameRate rate,
                                                           double speed) noexcept {
  // Written as a negated comparison so that a NaN speed is turned away along with zero.
  if (rate.num == 0 || rate.den == 0 || !(std::fabs(speed) > 0.0) || !std::isfinite(speed)) return std::nullopt;
  const std::int64_t n = picture_at(playhead, rate);
  // Forwards the next change is the start of the following picture, backwards the start of the
  // current one. At 25 fps and 0.05 s, picture 1 is showing: speed 2 has 0.03 s to cover and waits
  // 15 ms, speed -1 waits 10 ms.
  const std::int64_t edge = speed > 0.0 ? n + 1 : n;
  // The edge's time in seconds: edge × den / num.
  const double edge_secs = static_cast<double>(edge) * static_cast<double>(rate.den) / static_cast<double>(rate.num);
  const double left = (edge_secs - playhead.as_secs_f64()) / speed;
  const double ns = std::clamp(left * 1e9, 0.0, 1e12);
  // Rounded up so that the wait does not end just before the edge.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(ns)));
}

core::Time audio_clock_at(const AudioOutputStats& stats, std::chrono::steady_clock::time_point now) {
  const core::Time heard = core::time_from_secs(static_cast<double>(stats.position) / 48000.0);
  if (stats.block_frames == 0 || now <= stats.position_moved) return heard;
  const double since = std::chrono::duration<double>(now - stats.position_moved).count();
  const double block = static_cast<double>(stats.block_frames) / 48000.0;
  // The position moves a block at a time, so the time since its last move is added, up to one
  // block. With 480 frames (10 ms), 4 ms adds 4 ms and 30 ms adds only 10.
  return core::time_from_secs((static_cast<double>(stats.position) / 48000.0) + std::min(since, block));
}

core::Time held_audio_clock(core::Time clock, core::Time playhead, const AudioOutputStats& stats) {
  if (!(clock < playhead)) return clock;
  const double behind = playhead.as_secs_f64() - clock.as_secs_f64();
  // A clock behind by no more than one block is held at the playhead, which so does not twitch
  // backwards; a larger step back is followed.
  return behind <= static_cast<double>(stats.block_frames) / 48000.0 ? playhead : clock;
}

void PlaybackTally::pass(std::int64_t playhead_picture) {
  if (next_due_ && *next_due_ < playhead_picture) {
    // With picture 10 due and the playhead on 13, pictures 10, 11 and 12 count as skipped.
    counts_.skipped += static_cast<std::uint64_t>(playhead_picture - *next_due_);
    next_due_ = playhead_picture;
  }
}

void PlaybackTally::on_frame(std::int64_t playhead_picture, bool shown) {
  ++counts_.draws;
  // One behind the due picture is the one just counted, drawn again; further back means a jump,
  // and counting starts afresh there.
  if (!next_due_ || playhead_picture < *next_due_ - 1) next_due_ = playhead_picture;
  pass(playhead_picture);
  if (shown && playhead_picture == *next_due_) {
    ++counts_.shown;
    // Moving the due picture on keeps repeated draws of this one from counting twice.
    next_due_ = playhead_picture + 1;
  }
}

void PlaybackTally::interrupt(std::int64_t playhead_picture) {
  // Settles what was missed so far before the due picture is forgotten, so the gap that follows is
  // not counted as skipped.
  pass(playhead_picture);
  next_due_.reset();
}

void PlaybackTally::add_time(std::chrono::nanoseconds wall, std::chrono::nanoseconds cpu) noexcept {
  counts_.playing += wall;
  counts_.cpu += cpu;
}

std::chrono::nanoseconds process_cpu_time() noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace quarn::ui
