#pragma once

// The decoder core: one demuxer and one video decoder kept together, answering
// "the picture at time t" with a seek policy built for scrubbing and stepping.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/core/value/time.hpp"
#include "quarn/ffmpeg/input.hpp"
#include "quarn/video/frame.hpp"
#include "quarn/video/video_error.hpp"

struct AVFrame;

namespace quarn::video {

enum class ThreadingKind : std::uint8_t { None, Frame, Slice };

// Written into the codec context before the decoder is opened; count 0 lets FFmpeg choose.
struct Threading {
  ThreadingKind kind = ThreadingKind::Frame;
  std::uint32_t count = 0;

  // The decoder's thread count as the seek policy sees it.
  std::uint64_t thread_count() const noexcept;
};

struct TimeBase {
  std::int32_t num = 0;
  std::int32_t den = 1;
};

struct DecodeOptions {
  Threading threading;
  core::Time tolerance;
  std::uint64_t recent_budget = 0;
  bool skip_nonref = true;
  bool reverse = false;
};

struct DecodeOutcome {
  SharedFrame frame;
  std::uint64_t frames_decoded = 0;
  bool retry_without_skipping = false;
};

// Which pictures decoded on the way to a target are kept in the recent queue.
struct KeepRule {
  std::int64_t keep_from = 0;
  std::uint64_t min_count = 0;
  std::uint64_t budget = 0;
  std::int64_t target = 0;
};

using AbortCheck = std::function<bool()>;

class MediaDecoder {
 public:
  MediaDecoder(const MediaDecoder&) = delete;
  MediaDecoder& operator=(const MediaDecoder&) = delete;
  MediaDecoder(MediaDecoder&&) noexcept;
  MediaDecoder& operator=(MediaDecoder&&) noexcept;
  ~MediaDecoder();

  // `index`: the source's frame times in ascending order, or null.
  DecodeOutcome decode_until(const std::vector<std::int64_t>* index, core::Time t, const AbortCheck& should_abort,
                             const DecodeOptions& options);

  // Drops the entries farthest from `target` until the queue fits `budget`,
  // never below 4 entries.
  void trim_recent(std::uint64_t budget, std::int64_t target);

  std::optional<std::int64_t> last_pts() const noexcept { return last_pts_; }
  const std::deque<std::pair<std::int64_t, SharedFrame>>& recent() const noexcept { return recent_; }
  TimeBase time_base() const noexcept { return time_base_; }
  std::int64_t frame_step() const noexcept { return frame_step_; }
  std::int64_t gop_estimate() const noexcept { return gop_estimate_; }
  int stream_index() const noexcept { return stream_index_; }
  // Seeks made so far; the performance readout and the seek-policy tests read it.
  std::uint64_t seeks() const noexcept { return seeks_; }
  // Whether a seek of this file was seen landing after its target.
  bool lands_late() const noexcept { return lands_late_; }

  // The pts a request for `t` aims at (snapped to the index or the frame step).
  std::int64_t target_pts(const std::vector<std::int64_t>* index, core::Time t) const noexcept;
  // Whether the stream is a file's attached picture (cover art): one picture for
  // every time.
  bool attached_picture() const noexcept { return attached_picture_; }

 private:
  friend struct MediaSource;
  struct ReceiveState;
  struct Plan;
  enum class Received { Found, None, Unconvertible };
  enum class End { Found, Aborted, Unconvertible, Exhausted };
  struct Pumped {
    End end = End::Exhausted;
    std::pair<std::int64_t, SharedFrame> found;
    bool drained = false;
    bool still_skipping = false;  // the input ended while non-reference pictures were discarded
  };
  MediaDecoder() = default;

  // The seek decision: continue from the last position or seek to `seek_pts` (at or
  // before the target); none when the seek failed.
  std::optional<Plan> plan_decode(std::int64_t target, std::int64_t seek_pts, const DecodeOptions& options);
  bool seek_to(std::int64_t pts);
  bool seek_to_file_start();
  // Reads, sends and receives until the target's picture comes, the input ends or
  // the decode gives up.
  Pumped pump_packets(std::int64_t target, const Plan& plan, ReceiveState& state, const AbortCheck& should_abort);
  DecodeOutcome deliver(Pumped pumped, ReceiveState& state, const Plan& plan, const DecodeOptions& options);
  // The attached picture, decoded from the stream's own copy of its packet on the
  // first request and kept.
  DecodeOutcome decode_attached_picture();
  // Where a seek for `target` starts, `back` stream units before it, never before
  // the earliest known picture.
  std::int64_t seek_start(const std::vector<std::int64_t>* index, std::int64_t target,
                          std::int64_t back) const noexcept;

  Received receive_until(std::int64_t target, ReceiveState& state, const KeepRule& keep,
                         std::pair<std::int64_t, SharedFrame>& found, bool draining = false);
  void push_recent(std::int64_t pts, SharedFrame frame, std::uint64_t budget, std::int64_t target);
  // At the end of the input, after the target's picture: keeps the pictures the
  // decoder still gives out, within the budget, so that the requests after this
  // one near the end find them instead of seeking back.
  void keep_drained(std::int64_t target, ReceiveState& state, std::uint64_t budget);
  // Whether a picture of `bytes` at `pts` pushed now would be the one trimmed.
  bool trimmed_at_once(std::int64_t pts, std::uint64_t bytes, std::uint64_t budget, std::int64_t target) const;

  std::optional<std::int64_t> last_pts_;
  std::deque<std::pair<std::int64_t, SharedFrame>> recent_;
  ffmpeg::FormatInput input_;
  ffmpeg::CodecContextPtr decoder_;  // last, so freed before the input closes
  int stream_index_ = -1;
  TimeBase time_base_;
  std::int64_t gop_estimate_ = 5;
  std::int64_t frame_step_ = 0;
  std::int64_t start_pts_ = 0;  // the stream's first timestamp, or the smallest value when unknown
  std::uint64_t seeks_ = 0;
  // Set once a seek of this file landed after its target: its demuxer does not land
  // on a keyframe, so later seeks start `gop_estimate` frames early.
  bool lands_late_ = false;
  bool attached_picture_ = false;
  SharedFrame attached_;
};

struct MediaSource {
  // Opens `path` (a regular file, through the "file" protocol only) with its
  // best video stream and a decoder for it.
  [[nodiscard]] static std::expected<MediaDecoder, VideoError> open_input(const std::string& path, Threading threading);
};

// Packed copy of `rows` rows of `row_bytes` bytes of one plane; none when the
// rows do not fit the plane.
std::optional<std::vector<std::uint8_t>> copy_plane(const AVFrame& frame, std::uint32_t plane, std::uint32_t row_bytes,
                                                    std::uint32_t rows);

}  // namespace quarn::video
