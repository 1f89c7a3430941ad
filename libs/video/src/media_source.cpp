#include "quarn/video/media_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "quarn/video/plane_pool.hpp"
#include "read_errors.hpp"

namespace quarn::video {

namespace {

using i128 = __int128;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A runaway guard: no real target lies this many packets past a seek.
constexpr int kPacketBudget = 4096;
// `should_abort` is first polled on this read, so that a short decode always
// finishes and continuous scrubbing still gets pictures. The poll is on the read
// itself, not on the next multiple of the cadence below: frame threading holds
// back about one picture per thread, so with few threads the target of a decode
// this long could come out before read 32 and an abort never be seen...
constexpr std::uint64_t kFirstAbortCheck = 25;
// ...and then on every read that is a multiple of this, which keeps the UI's wait
// for the pool short.
constexpr std::uint64_t kAbortCheckEvery = 8;
// Frame threading holds back about one picture per thread; this many more cover the
// reordering delay of B-frame pyramids and the decoder's own queue. It sizes the
// window in which non-reference pictures are decoded, the packets past the target
// after which the target is given up, and the errors a drain may yield.
constexpr i128 kDecoderDelaySlack = 32;
// Pictures before the target kept for stepping back after a seek: fewer while
// skipping, when only reference pictures come out and they lie further apart.
constexpr std::uint64_t kKeepBeforeTarget = 32;
constexpr std::uint64_t kKeepBeforeTargetSkipping = 16;
// Pictures received before any is kept when not going backwards: the first ones
// after a seek lie far from where a forward-stepping user will look.
constexpr std::uint64_t kReceivedBeforeKeeping = 24;
// Keyframe distances above ten seconds at 30 fps are not seen in practice; a larger
// estimate would stretch the continue window over real jumps.
constexpr std::int64_t kMaxGopEstimate = 300;
// Seeks that land after the target are retried further back, doubling the distance,
// at most this many times (the last one reaches 2^6 keyframe distances back), and
// once more to the file's start when even the earliest time lands late.
constexpr int kMaxLateSeekRetries = 6;

std::int64_t saturate(i128 v) {
  if (v > i128(kMax)) return kMax;
  if (v < i128(kMin)) return kMin;
  return static_cast<std::int64_t>(v);
}

// Floor of n / d for d != 0.
i128 floor_div(i128 n, i128 d) {
  i128 q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) q -= 1;
  return q;
}

// t in stream units, rounded towards minus infinity.
std::int64_t to_stream_units(core::Time t, TimeBase tb) {
  const i128 d = i128(t.den) * i128(std::max(tb.num, 1));
  if (d == 0) return 0;
  return saturate(floor_div(i128(t.num) * i128(tb.den), d));
}

// Document times reach the decoder on the nanosecond grid (a clip's source offset
// goes through seconds even at speed 1), up to half a nanosecond before the instant
// they stand for: 1/30 s arrives as 33333333 ns. Half a nanosecond is added before
// the floor so that such a time shows the frame starting at that instant, not the
// one before it.
std::int64_t grid_time_to_stream_units(core::Time t, TimeBase tb) {
  constexpr i128 kHalfNanos = 2'000'000'000;
  const i128 d = i128(t.den) * kHalfNanos * i128(std::max(tb.num, 1));
  if (d == 0) return 0;
  return saturate(floor_div((i128(t.num) * kHalfNanos + i128(t.den)) * i128(tb.den), d));
}

// Stream units to AV_TIME_BASE microseconds, rounded towards minus infinity.
std::int64_t stream_units_to_micros_floor(std::int64_t pts, TimeBase tb) {
  const i128 d = i128(std::max(tb.den, 1));
  return saturate(floor_div(i128(pts) * i128(std::max(tb.num, 1)) * i128(AV_TIME_BASE), d));
}

std::int64_t packet_ts(const AVPacket& p) { return p.pts != AV_NOPTS_VALUE ? p.pts : p.dts; }

}  // namespace

std::uint64_t Threading::thread_count() const noexcept {
  if (kind == ThreadingKind::None) return 1;
  if (count != 0) return count;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw != 0 ? hw : 8;
}

MediaDecoder::MediaDecoder(MediaDecoder&&) noexcept = default;
MediaDecoder& MediaDecoder::operator=(MediaDecoder&&) noexcept = default;
MediaDecoder::~MediaDecoder() = default;

std::expected<MediaDecoder, VideoError> MediaSource::open_input(const std::string& path, Threading threading) {
  auto input = ffmpeg::open_media_file(path);
  if (!input) {
    if (input.error().av_code != 0) return std::unexpected(VideoError::ffmpeg(input.error().av_code));
    return std::unexpected(VideoError::refused(input.error().message()));
  }
  AVFormatContext* ctx = input->get();
  const int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return std::unexpected(VideoError::no_video_stream(path));

  MediaDecoder d;
  d.input_ = std::move(*input);
  d.stream_index_ = stream;
  const AVStream* st = ctx->streams[stream];
  d.time_base_ = TimeBase{st->time_base.num, st->time_base.den};
  d.attached_picture_ = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && st->attached_pic.size > 0;
  if (st->start_time != AV_NOPTS_VALUE)
    d.start_pts_ = st->start_time;
  else
    d.start_pts_ = kMin;
  const AVRational fr = st->avg_frame_rate;
  if (d.time_base_.num > 0 && fr.num > 0) {
    d.frame_step_ = (std::int64_t(d.time_base_.den) * fr.den) / (std::int64_t(fr.num) * d.time_base_.num);
  }

  d.decoder_.reset(avcodec_alloc_context3(nullptr));
  if (!d.decoder_) return std::unexpected(VideoError::ffmpeg(AVERROR(ENOMEM)));
  if (const int rc = avcodec_parameters_to_context(d.decoder_.get(), st->codecpar); rc < 0)
    return std::unexpected(VideoError::ffmpeg(rc));
  switch (threading.kind) {
    case ThreadingKind::None:
      d.decoder_->thread_type = 0;
      d.decoder_->thread_count = 1;
      break;
    case ThreadingKind::Frame:
      d.decoder_->thread_type = FF_THREAD_FRAME;
      d.decoder_->thread_count = static_cast<int>(threading.count);
      break;
    case ThreadingKind::Slice:
      d.decoder_->thread_type = FF_THREAD_SLICE;
      d.decoder_->thread_count = static_cast<int>(threading.count);
      break;
  }
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return std::unexpected(VideoError::ffmpeg(AVERROR_DECODER_NOT_FOUND));
  if (const int rc = avcodec_open2(d.decoder_.get(), codec, nullptr); rc < 0)
    return std::unexpected(VideoError::ffmpeg(rc));
  return d;
}

std::int64_t MediaDecoder::target_pts(const std::vector<std::int64_t>* index, core::Time t) const noexcept {
  if (t.den == 0) return 0;
  std::int64_t target = grid_time_to_stream_units(t, time_base_);
  if (index && !index->empty()) {
    auto it = std::lower_bound(index->begin(), index->end(), target);
    std::size_t pos = static_cast<std::size_t>(it - index->begin());
    if (it == index->end() || *it != target) pos = pos == 0 ? 0 : pos - 1;
    pos = std::min(pos, index->size() - 1);
    return (*index)[pos];
  }
  if (frame_step_ > 0) {
    // The grid starts at the first picture: program streams begin half a frame
    // off any grid through zero, and a grid through zero would name the next
    // picture for half of every frame period.
    const i128 origin = start_pts_ != kMin ? i128(start_pts_) : 0;
    i128 rem = (i128(target) - origin) % frame_step_;
    if (rem < 0) rem += frame_step_;
    return saturate(i128(target) - rem);
  }
  return target;
}

struct MediaDecoder::ReceiveState {
  ffmpeg::FramePtr frames[2] = {ffmpeg::FramePtr(av_frame_alloc()), ffmpeg::FramePtr(av_frame_alloc())};
  int current = 0;
  bool has_held = false;
  std::int64_t held_time = 0;
  std::uint64_t count = 0;
  // Set by a seek until the first picture after it arrives; that picture lying past
  // the target means the seek landed too late.
  bool awaiting_first = false;
  bool landed_late = false;
  // Bounds both the errors a drain passes over and the pictures waited through for
  // a keyframe (a stream that marks none still shows pictures).
  std::uint64_t drain_error_limit = 0;
  std::uint64_t skipped_before_key = 0;
  std::int64_t earliest = kMin;  // the earliest picture known (index or stream start)

  bool ok() const { return frames[0] && frames[1]; }
};

// What the seek decision fixed for one pass of the packet pump.
struct MediaDecoder::Plan {
  bool continuing = false;
  bool skipping = false;
  std::int64_t window = 0;
  std::uint64_t threads = 1;
  KeepRule keep;
};

void MediaDecoder::push_recent(std::int64_t pts, SharedFrame frame, std::uint64_t budget, std::int64_t target) {
  recent_.emplace_back(pts, std::move(frame));
  trim_recent(budget, target);
}

MediaDecoder::Received MediaDecoder::receive_until(std::int64_t target, ReceiveState& state, const KeepRule& keep,
                                                   std::pair<std::int64_t, SharedFrame>& found, bool draining) {
  std::uint64_t errors = 0;
  for (;;) {
    AVFrame* f = state.frames[state.current].get();
    if (const int rc = avcodec_receive_frame(decoder_.get(), f); rc < 0) {
      // While draining, frame threads report each broken picture on its own and
      // the good ones behind it still come out.
      if (draining && rc != AVERROR_EOF && rc != AVERROR(EAGAIN) && ++errors <= state.drain_error_limit) continue;
      return Received::None;
    }
    state.count += 1;
    const std::int64_t time = f->best_effort_timestamp;
    if (state.awaiting_first && !f->key_frame && state.skipped_before_key < state.drain_error_limit) {
      // Some decoders (MPEG-2) put out the pictures between a seek's landing
      // packet and the next keyframe, built on references they never saw.
      state.skipped_before_key += 1;
      continue;
    }
    const bool first = std::exchange(state.awaiting_first, false);
    if (time >= target) {
      // Nothing lies before the stream's earliest picture, so landing on it is
      // never late.
      state.landed_late = first && time > target && time > state.earliest;
      auto converted = DecodedFrame::from_av_frame(*f);
      if (!converted) return Received::Unconvertible;
      found = {time, share_pooled(std::move(*converted))};
      return Received::Found;
    }
    if (state.count >= keep.min_count && time >= keep.keep_from &&
        std::none_of(recent_.begin(), recent_.end(), [&](const auto& e) { return e.first == time; })) {
      if (auto converted = DecodedFrame::from_av_frame(*f))
        push_recent(time, share_pooled(std::move(*converted)), keep.budget, keep.target);
    }
    state.has_held = true;
    state.held_time = time;
    state.current ^= 1;
  }
}

void MediaDecoder::keep_drained(std::int64_t target, ReceiveState& state, std::uint64_t budget) {
  std::uint64_t errors = 0;
  for (;;) {
    // The target's picture is converted already, so its AVFrame is free again.
    AVFrame* f = state.frames[state.current].get();
    if (const int rc = avcodec_receive_frame(decoder_.get(), f); rc < 0) {
      if (rc != AVERROR_EOF && rc != AVERROR(EAGAIN) && ++errors <= state.drain_error_limit) continue;
      return;
    }
    state.count += 1;
    const std::int64_t time = f->best_effort_timestamp;
    if (time <= target || std::any_of(recent_.begin(), recent_.end(), [&](const auto& e) { return e.first == time; }))
      continue;
    if (f->width <= 0 || f->height <= 0) continue;
    const std::uint64_t w = static_cast<std::uint64_t>(f->width);
    const std::uint64_t h = static_cast<std::uint64_t>(f->height);
    // Later pictures lie further from the target, so once one would be trimmed at
    // once every later one would be too: stop converting.
    if (trimmed_at_once(time, w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2), budget, target)) return;
    if (auto converted = DecodedFrame::from_av_frame(*f))
      push_recent(time, share_pooled(std::move(*converted)), budget, target);
  }
}

namespace {

std::uint64_t entry_bytes(const std::pair<std::int64_t, SharedFrame>& e) {
  return e.second ? e.second->y.size() + e.second->u.size() + e.second->v.size() : 0;
}

i128 distance(std::int64_t a, std::int64_t b) {
  const i128 d = i128(a) - i128(b);
  return d < 0 ? -d : d;
}

}  // namespace

bool MediaDecoder::trimmed_at_once(std::int64_t pts, std::uint64_t bytes, std::uint64_t budget,
                                   std::int64_t target) const {
  if (recent_.size() + 1 < 5) return false;
  std::uint64_t total = bytes;
  i128 farthest = -1;
  for (const auto& e : recent_) {
    total += entry_bytes(e);
    farthest = std::max(farthest, distance(e.first, target));
  }
  // Trimming removes the farthest entry, the newest among equals: the new one.
  return total > budget && distance(pts, target) >= farthest;
}

void MediaDecoder::trim_recent(std::uint64_t budget, std::int64_t target) {
  std::uint64_t bytes = 0;
  for (const auto& e : recent_) bytes += entry_bytes(e);
  while (recent_.size() >= 5 && bytes > budget) {
    std::size_t worst = 0;
    i128 worst_distance = -1;
    for (std::size_t i = 0; i < recent_.size(); ++i) {
      const i128 d = distance(recent_[i].first, target);
      if (d >= worst_distance) {  // ties: the newest goes
        worst_distance = d;
        worst = i;
      }
    }
    bytes -= entry_bytes(recent_[worst]);
    recent_.erase(recent_.begin() + static_cast<std::ptrdiff_t>(worst));
  }
}

std::int64_t MediaDecoder::seek_start(const std::vector<std::int64_t>* index, std::int64_t target,
                                      std::int64_t back) const noexcept {
  const std::int64_t earliest = index && !index->empty() ? index->front() : start_pts_;
  return std::max(saturate(i128(target) - i128(back)), std::min(earliest, target));
}

bool MediaDecoder::seek_to(std::int64_t pts) {
  // Any stream, in microseconds: the demuxer picks the stream it seeks on (its
  // cues, its timestamp search) and lands on a keyframe at or before the time. The
  // floor keeps its rounding back to stream units from naming the next picture.
  const std::int64_t us = stream_units_to_micros_floor(pts, time_base_);
  if (avformat_seek_file(input_.get(), -1, kMin, us, us, 0) < 0) return false;
  avcodec_flush_buffers(decoder_.get());
  seeks_ += 1;
  return true;
}

bool MediaDecoder::seek_to_file_start() {
  AVFormatContext* ctx = input_.get();
  // Only demuxers that resynchronise on any byte (program and transport streams,
  // the ones whose timestamps may jump) read on after a byte seek; the others keep
  // parsing state that a byte seek leaves pointing at the file's header.
  const int flags = ctx->iformat->flags;
  const bool by_bytes = (flags & AVFMT_TS_DISCONT) != 0 && (flags & AVFMT_NO_BYTE_SEEK) == 0;
  const std::int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  const int rc = by_bytes ? avformat_seek_file(ctx, -1, 0, 0, 0, AVSEEK_FLAG_BYTE)
                          : avformat_seek_file(ctx, -1, kMin, start, start, 0);
  if (rc < 0) return false;
  avcodec_flush_buffers(decoder_.get());
  seeks_ += 1;
  return true;
}

std::optional<MediaDecoder::Plan> MediaDecoder::plan_decode(std::int64_t target, std::int64_t seek_pts,
                                                            const DecodeOptions& options) {
  AVCodecContext* dec = decoder_.get();
  Plan plan;
  const i128 step_or_one = std::max<std::int64_t>(frame_step_, 1);
  if (last_pts_) {
    const i128 ahead = i128(target) - i128(*last_pts_);
    plan.continuing = ahead > 0 && ahead < (i128(gop_estimate_) + 4) * step_or_one;
  }
  if (!plan.continuing && !seek_to(seek_pts)) return std::nullopt;

  plan.threads = options.threading.thread_count();
  plan.window = saturate((i128(plan.threads) + kDecoderDelaySlack) * i128(frame_step_));
  if (options.skip_nonref && plan.window > 0) {
    const i128 distance = plan.continuing ? i128(target) - i128(*last_pts_) : i128(kMax) + 1;
    plan.skipping = distance > i128(plan.window);
  }

  plan.keep = KeepRule{kMax, options.reverse ? 0u : kReceivedBeforeKeeping, options.recent_budget, target};
  if (!plan.continuing && dec->width > 0 && dec->height > 0) {
    const std::uint64_t w = static_cast<std::uint64_t>(dec->width);
    const std::uint64_t h = static_cast<std::uint64_t>(dec->height);
    const std::uint64_t frame_bytes = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    const std::uint64_t n = std::min<std::uint64_t>(options.recent_budget / frame_bytes,
                                                    plan.skipping ? kKeepBeforeTargetSkipping : kKeepBeforeTarget);
    if (frame_step_ > 0 && n > 0) plan.keep.keep_from = saturate(i128(target) - i128(n) * i128(frame_step_));
  }
  return plan;
}

MediaDecoder::Pumped MediaDecoder::pump_packets(std::int64_t target, const Plan& plan, ReceiveState& state,
                                                const AbortCheck& should_abort) {
  AVFormatContext* ctx = input_.get();
  AVCodecContext* dec = decoder_.get();
  Pumped out;
  ffmpeg::PacketPtr holder(av_packet_alloc());
  AVPacket* packet = holder.get();
  auto handle = [&](Received r) -> bool {
    if (r == Received::Found) out.end = End::Found;
    if (r == Received::Unconvertible) out.end = End::Unconvertible;
    return r != Received::None;
  };

  if (!state.ok() || !packet) {
    out.end = End::Aborted;
    return out;
  }
  // Pictures left in the decoder by the previous request come before any new packet.
  if (plan.continuing && handle(receive_until(target, state, plan.keep, out.found))) return out;

  bool skipping = plan.skipping;
  if (skipping) dec->skip_frame = AVDISCARD_NONREF;
  int budget = kPacketBudget;
  std::uint64_t reads = 0;
  int errors_in_a_row = 0;
  std::int64_t past_target = 0;
  bool first_after_seek = !plan.continuing;
  state.drain_error_limit = plan.threads + static_cast<std::uint64_t>(kDecoderDelaySlack);
  for (;;) {
    const int rc = av_read_frame(ctx, packet);
    reads += 1;
    // Every read attempt counts here, so that a file that only yields other
    // streams or errors cannot keep the decoder from answering an abort.
    const bool poll = reads == kFirstAbortCheck || (reads > kFirstAbortCheck && reads % kAbortCheckEvery == 0);
    if (poll && should_abort && should_abort()) {
      if (rc >= 0) av_packet_unref(packet);
      out.end = End::Aborted;
      break;
    }
    if (rc == AVERROR_EOF) break;
    if (rc < 0) {
      if (read_error_ends_input(ctx, errors_in_a_row)) break;
      continue;
    }
    errors_in_a_row = 0;
    if (packet->stream_index != stream_index_) {
      av_packet_unref(packet);
      continue;
    }
    if (budget-- <= 0) {
      av_packet_unref(packet);
      out.end = End::Aborted;
      break;
    }
    const std::int64_t ts = packet_ts(*packet);
    if (first_after_seek && ts != AV_NOPTS_VALUE) {
      first_after_seek = false;
      if (frame_step_ > 0) {
        const std::int64_t gap = saturate(i128(target) - i128(ts)) / frame_step_;
        gop_estimate_ = std::clamp<std::int64_t>(saturate((i128(gap) + gop_estimate_) / 2), 1, kMaxGopEstimate);
      }
    }
    if (skipping && ts != AV_NOPTS_VALUE && i128(target) - i128(ts) <= i128(plan.window)) {
      dec->skip_frame = AVDISCARD_DEFAULT;
      skipping = false;
    }
    const std::int64_t order_ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (order_ts != AV_NOPTS_VALUE && order_ts > target) past_target += 1;

    int sent = avcodec_send_packet(dec, packet);
    if (sent == AVERROR(EAGAIN)) {
      // The decoder wants its output read first; a dropped packet would
      // corrupt every picture that refers to it.
      if (handle(receive_until(target, state, plan.keep, out.found))) {
        av_packet_unref(packet);
        break;
      }
      sent = avcodec_send_packet(dec, packet);
    }
    if (sent < 0) {
      av_packet_unref(packet);
      continue;
    }
    const bool stop = handle(receive_until(target, state, plan.keep, out.found));
    av_packet_unref(packet);
    if (stop) break;
    if (i128(past_target) > i128(plan.threads) + kDecoderDelaySlack) {
      // No picture at all since the seek: it landed after the target.
      state.landed_late = state.awaiting_first;
      out.end = End::Aborted;
      break;
    }
  }
  if (out.end == End::Exhausted) {
    // A refused end-of-stream signal (it reports an earlier picture's error) still
    // puts the decoder into draining, so the pictures it holds are taken anyway.
    (void)avcodec_send_packet(dec, nullptr);
    handle(receive_until(target, state, plan.keep, out.found, true));
    // No picture at all since the seek: it landed after the last keyframe before
    // the end (transport streams land on any packet), so the decoder had nothing
    // to start from.
    if (state.awaiting_first && !plan.continuing) state.landed_late = true;
    if (out.end == End::Found && !state.landed_late) keep_drained(target, state, plan.keep.budget);
    avcodec_flush_buffers(dec);
    out.drained = true;
  }
  dec->skip_frame = AVDISCARD_DEFAULT;
  out.still_skipping = skipping;
  return out;
}

DecodeOutcome MediaDecoder::deliver(Pumped pumped, ReceiveState& state, const Plan& plan,
                                    const DecodeOptions& options) {
  DecodeOutcome out;
  out.frames_decoded = state.count;
  auto take = [&](std::int64_t pts, SharedFrame frame) {
    last_pts_ = pumped.drained ? std::nullopt : std::optional<std::int64_t>(pts);
    recent_.emplace_back(pts, frame);
    trim_recent(options.recent_budget, plan.keep.target);
    out.frame = std::move(frame);
  };
  switch (pumped.end) {
    case End::Found: take(pumped.found.first, std::move(pumped.found.second)); break;
    case End::Aborted:
    case End::Unconvertible: last_pts_.reset(); break;
    case End::Exhausted:
      if (pumped.still_skipping) {
        last_pts_.reset();
        out.retry_without_skipping = true;
      } else if (state.has_held) {
        // The stream ended before the target: the latest picture before it.
        if (auto converted = DecodedFrame::from_av_frame(*state.frames[state.current ^ 1]))
          take(state.held_time, share_pooled(std::move(*converted)));
        else
          last_pts_.reset();
      } else {
        last_pts_.reset();
      }
      break;
  }
  return out;
}

DecodeOutcome MediaDecoder::decode_attached_picture() {
  if (attached_) return DecodeOutcome{attached_, 0, false};
  // The demuxer hands the cover out as a packet only after opening and after
  // seeks, and reading on to the end of the audio to find it again would cost a
  // whole read of the file per request.
  AVCodecContext* dec = decoder_.get();
  ffmpeg::PacketPtr packet(av_packet_clone(&input_.get()->streams[stream_index_]->attached_pic));
  ffmpeg::FramePtr f(av_frame_alloc());
  if (!packet || !f) return DecodeOutcome{};
  DecodeOutcome out;
  if (avcodec_send_packet(dec, packet.get()) >= 0) {
    (void)avcodec_send_packet(dec, nullptr);
    while (avcodec_receive_frame(dec, f.get()) >= 0) {
      out.frames_decoded += 1;
      if (!out.frame)
        if (auto converted = DecodedFrame::from_av_frame(*f)) out.frame = share_pooled(std::move(*converted));
    }
  }
  avcodec_flush_buffers(dec);
  attached_ = out.frame;
  return out;
}

DecodeOutcome MediaDecoder::decode_until(const std::vector<std::int64_t>* index, core::Time t,
                                         const AbortCheck& should_abort, const DecodeOptions& options) {
  if (attached_picture_) return decode_attached_picture();
  const bool have_index = index && !index->empty();
  const std::int64_t target = target_pts(index, t);

  std::int64_t tolerance = 0;
  if (!have_index && frame_step_ <= 0 && options.tolerance.den != 0)
    tolerance = std::max<std::int64_t>(0, to_stream_units(options.tolerance, time_base_));

  for (const auto& [pts, frame] : recent_) {
    i128 d = i128(pts) - i128(target);
    if (d < 0) d = -d;
    if (d <= i128(tolerance)) return DecodeOutcome{frame, 0, false};
  }

  // Without a frame step the distances back are counted in tenths of a second.
  const i128 unit = frame_step_ > 0
                        ? i128(frame_step_)
                        : std::max<i128>(1, i128(time_base_.den) / (10 * i128(std::max(time_base_.num, 1))));
  std::int64_t back = lands_late_ ? saturate(i128(gop_estimate_) * unit) : 0;
  std::int64_t seek_pts = seek_start(index, target, back);
  auto plan = plan_decode(target, seek_pts, options);
  if (!plan) return DecodeOutcome{};

  ReceiveState state;
  state.awaiting_first = !plan->continuing;
  state.earliest = have_index ? index->front() : start_pts_;
  bool from_start = false;
  Pumped pumped = pump_packets(target, *plan, state, should_abort);
  for (int retry = 0; state.landed_late && !from_start; ++retry) {
    // The demuxer landed after the target (it seeks to a packet, not to a
    // keyframe): go further back. Once the earliest time was tried, the file's
    // start comes next even past the retry bound: transport streams seek by
    // decoding time, so the earliest presentation time lands after the first
    // keyframe, and the start is near anyway.
    const bool tried_earliest = seek_pts <= seek_start(index, target, kMax);
    if (retry >= kMaxLateSeekRetries && !tried_earliest) break;
    back = std::max(saturate(i128(back) * 2), saturate(i128(std::max<std::int64_t>(gop_estimate_, 1)) * unit));
    const std::int64_t further = seek_start(index, target, back);
    if (tried_earliest) {
      // Even the earliest time landed late: only the first byte of the file is
      // earlier (demuxers without byte seeking land at their first keyframe).
      if (!seek_to_file_start()) break;
      from_start = true;
    } else if (!seek_to(further)) {
      break;
    }
    lands_late_ = true;
    seek_pts = further;
    plan->continuing = false;
    state.awaiting_first = true;
    state.landed_late = false;
    state.has_held = false;
    state.skipped_before_key = 0;
    Pumped again = pump_packets(target, *plan, state, should_abort);
    if (again.end == End::Found && !state.landed_late)
      gop_estimate_ =
          std::clamp<std::int64_t>(std::max(gop_estimate_, saturate(i128(back) / unit)), 1, kMaxGopEstimate);
    pumped = std::move(again);
  }
  return deliver(std::move(pumped), state, *plan, options);
}

}  // namespace quarn::video
