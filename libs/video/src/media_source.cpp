#include "quarn/video/media_source.hpp"

#include "input_file.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quarn::video {

namespace {

using i128 = __int128;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

constexpr int kPacketBudget = 4096;
constexpr int kReadErrorLimit = 16;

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

std::int64_t seek_micros(core::Time t) {
    const double us = static_cast<double>(t.num) / static_cast<double>(t.den) * 1000000.0;
    if (std::isnan(us)) return 0;
    if (us > 9.223372036854775e18) return kMax;
    if (us < -9.223372036854775e18) return kMin;
    return static_cast<std::int64_t>(us);
}

std::int64_t packet_ts(const AVPacket& p) { return p.pts != AV_NOPTS_VALUE ? p.pts : p.dts; }

struct PacketHolder {
    AVPacket* p = av_packet_alloc();
    ~PacketHolder() { av_packet_free(&p); }
};

}  // namespace

std::uint64_t Threading::thread_count() const noexcept {
    if (kind == ThreadingKind::None) return 1;
    if (count != 0) return count;
    const unsigned hw = std::thread::hardware_concurrency();
    return hw != 0 ? hw : 8;
}

void MediaDecoder::InputCloser::operator()(AVFormatContext* ctx) const noexcept { avformat_close_input(&ctx); }
void MediaDecoder::DecoderFreer::operator()(AVCodecContext* ctx) const noexcept { avcodec_free_context(&ctx); }

MediaDecoder::MediaDecoder(MediaDecoder&&) noexcept = default;
MediaDecoder& MediaDecoder::operator=(MediaDecoder&&) noexcept = default;
MediaDecoder::~MediaDecoder() = default;

std::expected<MediaDecoder, VideoError> MediaSource::open_input(const std::string& path, Threading threading) {
    auto input = detail::open_input_file(path);
    if (!input) {
        if (input.error().av_code != 0) return std::unexpected(VideoError::ffmpeg(input.error().av_code));
        return std::unexpected(VideoError::refused(input.error().message));
    }
    AVFormatContext* ctx = input->get();
    const int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return std::unexpected(VideoError::no_video_stream(path));

    MediaDecoder d;
    d.input_.reset(input->release());
    d.stream_index_ = stream;
    const AVStream* st = ctx->streams[stream];
    d.time_base_ = TimeBase{st->time_base.num, st->time_base.den};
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
    if (const int rc = avcodec_open2(d.decoder_.get(), codec, nullptr); rc < 0) return std::unexpected(VideoError::ffmpeg(rc));
    return d;
}

std::int64_t MediaDecoder::target_pts(const std::vector<std::int64_t>* index, core::Time t) const noexcept {
    if (t.den == 0) return 0;
    std::int64_t target = to_stream_units(t, time_base_);
    if (index && !index->empty()) {
        auto it = std::lower_bound(index->begin(), index->end(), target);
        std::size_t pos = static_cast<std::size_t>(it - index->begin());
        if (it == index->end() || *it != target) pos = pos == 0 ? 0 : pos - 1;
        pos = std::min(pos, index->size() - 1);
        return (*index)[pos];
    }
    if (frame_step_ > 0) {
        std::int64_t rem = target % frame_step_;
        if (rem < 0) rem += frame_step_;
        return target - rem;
    }
    return target;
}

struct MediaDecoder::ReceiveState {
    AVFrame* frames[2] = {nullptr, nullptr};
    int current = 0;
    bool has_held = false;
    std::int64_t held_time = 0;
    std::uint64_t count = 0;
    bool unconvertible = false;

    ReceiveState() {
        frames[0] = av_frame_alloc();
        frames[1] = av_frame_alloc();
    }
    ~ReceiveState() {
        av_frame_free(&frames[0]);
        av_frame_free(&frames[1]);
    }
    bool ok() const { return frames[0] && frames[1]; }
};

void MediaDecoder::push_recent(std::int64_t pts, SharedFrame frame, std::uint64_t budget, std::int64_t target) {
    recent_.emplace_back(pts, std::move(frame));
    trim_recent(budget, target);
}

MediaDecoder::Received MediaDecoder::receive_until(std::int64_t target, ReceiveState& state, const KeepRule& keep,
                                                   std::pair<std::int64_t, SharedFrame>& found) {
    for (;;) {
        AVFrame* f = state.frames[state.current];
        if (avcodec_receive_frame(decoder_.get(), f) < 0) return Received::None;
        state.count += 1;
        const std::int64_t time = f->best_effort_timestamp;
        if (time >= target) {
            auto converted = DecodedFrame::from_av_frame(*f);
            if (!converted) return Received::Unconvertible;
            found = {time, std::make_shared<const DecodedFrame>(std::move(*converted))};
            return Received::Found;
        }
        if (state.count >= keep.min_count && time >= keep.keep_from &&
            std::none_of(recent_.begin(), recent_.end(), [&](const auto& e) { return e.first == time; })) {
            if (auto converted = DecodedFrame::from_av_frame(*f))
                push_recent(time, std::make_shared<const DecodedFrame>(std::move(*converted)), keep.budget, keep.target);
        }
        state.has_held = true;
        state.held_time = time;
        state.current ^= 1;
    }
}

void MediaDecoder::trim_recent(std::uint64_t budget, std::int64_t target) {
    auto entry_bytes = [](const std::pair<std::int64_t, SharedFrame>& e) -> std::uint64_t {
        return e.second ? e.second->y.size() + e.second->u.size() + e.second->v.size() : 0;
    };
    std::uint64_t bytes = 0;
    for (const auto& e : recent_) bytes += entry_bytes(e);
    while (recent_.size() >= 5 && bytes > budget) {
        std::size_t worst = 0;
        i128 worst_distance = -1;
        for (std::size_t i = 0; i < recent_.size(); ++i) {
            i128 d = i128(recent_[i].first) - i128(target);
            if (d < 0) d = -d;
            if (d >= worst_distance) {  // ties: the newest goes
                worst_distance = d;
                worst = i;
            }
        }
        bytes -= entry_bytes(recent_[worst]);
        recent_.erase(recent_.begin() + static_cast<std::ptrdiff_t>(worst));
    }
}

DecodeOutcome MediaDecoder::decode_until(const std::vector<std::int64_t>* index, core::Time t,
                                         const AbortCheck& should_abort, const DecodeOptions& options) {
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

    AVFormatContext* ctx = input_.get();
    AVCodecContext* dec = decoder_.get();
    const i128 step_or_one = std::max<std::int64_t>(frame_step_, 1);
    bool continuing = false;
    if (last_pts_) {
        const i128 ahead = i128(target) - i128(*last_pts_);
        continuing = ahead > 0 && ahead < (i128(gop_estimate_) + 4) * step_or_one;
    }
    const bool after_seek = !continuing;
    if (after_seek) {
        if (avformat_seek_file(ctx, -1, kMin, seek_micros(t), seek_micros(t), 0) < 0) return DecodeOutcome{};
        avcodec_flush_buffers(dec);
        seeks_ += 1;
    }

    const std::uint64_t threads = options.threading.thread_count();
    const std::int64_t window = saturate((i128(threads) + 32) * i128(frame_step_));
    bool skipping = false;
    if (options.skip_nonref && window > 0) {
        const i128 distance = continuing ? i128(target) - i128(*last_pts_) : i128(kMax) + 1;
        if (distance > i128(window)) {
            dec->skip_frame = AVDISCARD_NONREF;
            skipping = true;
        }
    }

    KeepRule keep{kMax, options.reverse ? 0u : 24u, options.recent_budget, target};
    if (after_seek && dec->width > 0 && dec->height > 0) {
        const std::uint64_t w = static_cast<std::uint64_t>(dec->width);
        const std::uint64_t h = static_cast<std::uint64_t>(dec->height);
        const std::uint64_t frame_bytes = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        const std::uint64_t n = std::min<std::uint64_t>(options.recent_budget / frame_bytes, skipping ? 16 : 32);
        if (frame_step_ > 0 && n > 0) keep.keep_from = saturate(i128(target) - i128(n) * i128(frame_step_));
    }

    ReceiveState state;
    PacketHolder packet;
    enum class End { Found, Aborted, Unconvertible, Exhausted } end = End::Exhausted;
    std::pair<std::int64_t, SharedFrame> found;
    bool drained = false;

    auto handle = [&](Received r) -> bool {
        if (r == Received::Found) end = End::Found;
        if (r == Received::Unconvertible) end = End::Unconvertible;
        return r != Received::None;
    };

    if (!state.ok() || !packet.p) {
        end = End::Aborted;
    } else if (continuing && handle(receive_until(target, state, keep, found))) {
        // Pictures left in the decoder by the previous request come before any new packet.
    } else {
        int budget = kPacketBudget;
        std::uint64_t reads = 0;
        int errors_in_a_row = 0;
        std::int64_t past_target = 0;
        bool first_after_seek = after_seek;
        for (;;) {
            const int rc = av_read_frame(ctx, packet.p);
            reads += 1;
            // Every read attempt counts here, so that a file that only yields other
            // streams or errors cannot keep the decoder from answering an abort.
            if (reads >= 25 && reads % 8 == 0 && should_abort && should_abort()) {
                if (rc >= 0) av_packet_unref(packet.p);
                end = End::Aborted;
                break;
            }
            if (rc == AVERROR_EOF) break;
            if (rc < 0) {
                // A read error at the end of the input, or a run of them, ends the input.
                if (ctx->pb && (avio_feof(ctx->pb) || ctx->pb->error != 0)) break;
                if (++errors_in_a_row >= kReadErrorLimit) break;
                continue;
            }
            errors_in_a_row = 0;
            if (packet.p->stream_index != stream_index_) {
                av_packet_unref(packet.p);
                continue;
            }
            if (budget-- <= 0) {
                av_packet_unref(packet.p);
                end = End::Aborted;
                break;
            }
            const std::int64_t ts = packet_ts(*packet.p);
            if (first_after_seek && ts != AV_NOPTS_VALUE) {
                first_after_seek = false;
                if (frame_step_ > 0) {
                    const std::int64_t gap = saturate(i128(target) - i128(ts)) / frame_step_;
                    gop_estimate_ = std::clamp<std::int64_t>(saturate((i128(gap) + gop_estimate_) / 2), 1, 300);
                }
            }
            if (skipping && ts != AV_NOPTS_VALUE && i128(target) - i128(ts) <= i128(window)) {
                dec->skip_frame = AVDISCARD_DEFAULT;
                skipping = false;
            }
            const std::int64_t order_ts = packet.p->dts != AV_NOPTS_VALUE ? packet.p->dts : packet.p->pts;
            if (order_ts != AV_NOPTS_VALUE && order_ts > target) past_target += 1;

            int sent = avcodec_send_packet(dec, packet.p);
            if (sent == AVERROR(EAGAIN)) {
                // The decoder wants its output read first; a dropped packet would
                // corrupt every picture that refers to it.
                if (handle(receive_until(target, state, keep, found))) {
                    av_packet_unref(packet.p);
                    break;
                }
                sent = avcodec_send_packet(dec, packet.p);
            }
            if (sent < 0) {
                av_packet_unref(packet.p);
                continue;
            }
            const bool stop = handle(receive_until(target, state, keep, found));
            av_packet_unref(packet.p);
            if (stop) break;
            if (past_target > static_cast<std::int64_t>(threads) + 32) {
                end = End::Aborted;
                break;
            }
        }
        if (end == End::Exhausted) {
            if (avcodec_send_packet(dec, nullptr) >= 0) {
                handle(receive_until(target, state, keep, found));
                avcodec_flush_buffers(dec);
                drained = true;
            }
        }
    }
    dec->skip_frame = AVDISCARD_DEFAULT;

    DecodeOutcome out;
    out.frames_decoded = state.count;
    auto deliver = [&](std::int64_t pts, SharedFrame frame) {
        last_pts_ = drained ? std::nullopt : std::optional<std::int64_t>(pts);
        recent_.emplace_back(pts, frame);
        trim_recent(options.recent_budget, target);
        out.frame = std::move(frame);
    };
    switch (end) {
        case End::Found: deliver(found.first, std::move(found.second)); break;
        case End::Aborted:
        case End::Unconvertible: last_pts_.reset(); break;
        case End::Exhausted:
            if (skipping) {
                last_pts_.reset();
                out.retry_without_skipping = true;
            } else if (state.has_held) {
                // The stream ended before the target: the latest picture before it.
                AVFrame* held = state.frames[state.current ^ 1];
                if (auto converted = DecodedFrame::from_av_frame(*held))
                    deliver(state.held_time, std::make_shared<const DecodedFrame>(std::move(*converted)));
                else
                    last_pts_.reset();
            } else {
                last_pts_.reset();
            }
            break;
    }
    return out;
}

}  // namespace quarn::video
