/*
 * Turns one audio track into interleaved 16-bit mono or stereo at the mix rate and hands it to a
 * sink piece by piece. Opening a file or a byte buffer ends in `prepare`, which picks the stream
 * and opens its codec; `decode_into` then feeds packets in and drains frames out. Each usable
 * frame goes to an `Assembler`, which fixes the output channel count from the first one and either
 * passes samples straight on or folds and resamples them. A decoder serves one `decode_into`: it
 * reads the input to its end, leaves the codec drained and never rewinds.
 */
#include "audio_decoder.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "quarn/core/value/time.hpp"
#include "quarn/ingest/resample.hpp"

namespace fs = std::filesystem;

namespace quarn::ingest {

namespace {

[[nodiscard]] AudioDecodeError decode_error(int code) {
  return {AudioDecodeError::Kind::Decode, ffmpeg::av_error_text(code)};
}

// Equality decides whether a buffer continues the open run. The mask takes part, so a new speaker
// layout with the same channel count still starts a new run.
struct BufferFormat {
  std::uint32_t rate = 0;
  std::size_t channels = 0;
  bool known = false;
  std::uint64_t mask = 0;
  friend bool operator==(const BufferFormat&, const BufferFormat&) = default;
};

// Full scale is asymmetric: -1.0 gives -32768 exactly, while 1.0 scales to 32768 and is clipped to
// 32767.
std::int16_t s16_from_float(double x) {
  // As FFmpeg's own sample conversion does: scale, round to nearest, clip.
  const double v = std::nearbyint(x * 32768.0);
  // Written as a negated comparison so that NaN lands here too; casting NaN to an integer would be
  // undefined.
  if (!(v > -32768.0)) return -32768;
  if (v > 32767.0) return 32767;
  return static_cast<std::int16_t>(v);
}

// Appends the frame's samples, interleaved, as signed 16-bit values.
bool append_s16(const AVFrame* frame, std::size_t channels, std::vector<std::int16_t>& out) {
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const auto packed = av_get_packed_sample_fmt(fmt);
  const std::size_t n = static_cast<std::size_t>(frame->nb_samples);
  const std::size_t start = out.size();
  out.resize(start + n * channels);
  std::int16_t* dst = out.data() + start;
  for (std::size_t c = 0; c < channels; ++c) {
    // `extended_data` rather than `data`, which holds only eight plane pointers and would miss the
    // later channels of a wider planar frame.
    const std::uint8_t* plane = planar ? frame->extended_data[c] : frame->extended_data[0];
    const std::size_t stride = planar ? 1 : channels;
    const std::size_t offset = planar ? 0 : c;
    for (std::size_t i = 0; i < n; ++i) {
      // Packed stereo, frame 3, channel 1: 3 * 2 + 1 = sample 7 of the single plane. Planar:
      // sample 3 of plane 1.
      const std::size_t k = i * stride + offset;
      std::int16_t s;
      switch (packed) {
        // Unsigned 8-bit has its silence at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        case AV_SAMPLE_FMT_U8: s = static_cast<std::int16_t>((static_cast<int>(plane[k]) - 128) * 256); break;
        case AV_SAMPLE_FMT_S16: s = reinterpret_cast<const std::int16_t*>(plane)[k]; break;
        case AV_SAMPLE_FMT_S32:
          // Keeps the top 16 bits without rounding or dithering.
          s = static_cast<std::int16_t>(reinterpret_cast<const std::int32_t*>(plane)[k] >> 16);
          break;
        case AV_SAMPLE_FMT_S64:
          s = static_cast<std::int16_t>(reinterpret_cast<const std::int64_t*>(plane)[k] >> 48);
          break;
        case AV_SAMPLE_FMT_FLT: s = s16_from_float(reinterpret_cast<const float*>(plane)[k]); break;
        case AV_SAMPLE_FMT_DBL: s = s16_from_float(reinterpret_cast<const double*>(plane)[k]); break;
        // An unhandled sample format takes back the space added above, so `out` is as the caller
        // left it.
        default: out.resize(start); return false;
      }
      dst[i * channels + c] = s;
    }
  }
  return true;
}

// Gathers decoded buffers into the settled output format.
class Assembler {
 public:
  Assembler(SampleSink& sink, bool direct_allowed) : sink_(sink), direct_allowed_(direct_allowed) {}

  // `samples` must not point into the assembler's own vectors, since flushing an earlier run
  // overwrites them.
  [[nodiscard]] std::expected<void, AudioDecodeError> push(std::span<const std::int16_t> samples,
                                                           const BufferFormat& f) {
    // The first buffer settles the output for good. If it has six channels at 48 kHz, the output
    // is stereo and not direct, and even later 48 kHz stereo buffers go through the resampler.
    if (!settled_) {
      settled_ = true;
      direct_ = direct_allowed_ && f.rate == core::kMixSampleRate && f.channels <= 2;
      out_channels_ = f.channels == 0 ? 1 : std::min<std::size_t>(f.channels, 2);
    }
    if (direct_ && f.rate == core::kMixSampleRate && f.channels == out_channels_) {
      // The tail still held by an open run comes before these samples in time, so it must be
      // written first.
      if (auto r = flush_run(); !r) return r;
      frames_ += samples.size() / out_channels_;
      return sink_.write(samples);
    }
    // The old run is flushed while `run_channels_` still describes it; the block below then
    // overwrites that value.
    if (resampler_ && !(run_format_ == f)) {
      if (auto r = flush_run(); !r) return r;
    }
    if (!resampler_) {
      run_format_ = f;
      run_channels_ = std::min<std::size_t>(f.channels, 2);
      // One resampler lasts for the whole run, so its state carries across buffer boundaries.
      resampler_.emplace(run_channels_, f.rate, core::kMixSampleRate);
    }
    // Folding and the conversion both work frame by frame, so a run goes through them
    // buffer by buffer; one or two channels need no fold.
    std::span<const std::int16_t> folded = samples;
    if (f.channels > 2) {
      folded_ = fold_channels_to_stereo(samples, f.channels, f.known, f.mask);
      folded = folded_;
    }
    converted_.clear();
    resampler_->push(folded, converted_);
    return write_matched();
  }

  // Call once, after the last push, or the resampler's tail is lost. A track without a usable
  // buffer yields a zeroed outcome, not an error.
  [[nodiscard]] std::expected<DecodeOutcome, AudioDecodeError> finish() {
    if (auto r = flush_run(); !r) return std::unexpected(r.error());
    if (!settled_) return DecodeOutcome{};
    return DecodeOutcome{core::kMixSampleRate, static_cast<std::uint32_t>(out_channels_), frames_};
  }

 private:
  // Does nothing when no run is open, so callers need not check first.
  [[nodiscard]] std::expected<void, AudioDecodeError> flush_run() {
    if (!resampler_) return {};
    converted_.clear();
    resampler_->finish(converted_);
    resampler_.reset();
    return write_matched();
  }

  // Reads `run_channels_`, so it must run before that moves on to the next run's count.
  [[nodiscard]] std::expected<void, AudioDecodeError> write_matched() {
    if (converted_.empty()) return {};
    const std::vector<std::int16_t>* out = &converted_;
    if (run_channels_ != out_channels_) {
      // A run whose channel count differs from the settled one: mono is doubled,
      // stereo averaged, so that frames never interleave wrongly.
      const std::size_t frames = converted_.size() / run_channels_;
      matched_.resize(frames * out_channels_);
      for (std::size_t i = 0; i < frames; ++i) {
        if (out_channels_ == 2) {
          // Mono 5, 7 becomes 5, 5, 7, 7.
          matched_[2 * i] = matched_[2 * i + 1] = converted_[i];
        } else {
          // Summed as int: 30000 + 20000 would overflow 16 bits, but its half, 25000, fits.
          matched_[i] = static_cast<std::int16_t>(
              (static_cast<int>(converted_[2 * i]) + static_cast<int>(converted_[2 * i + 1])) / 2);
        }
      }
      out = &matched_;
    }
    frames_ += out->size() / out_channels_;
    return sink_.write(*out);
  }

  SampleSink& sink_;
  bool direct_allowed_;
  bool settled_ = false;
  bool direct_ = false;
  std::size_t out_channels_ = 1;
  std::uint64_t frames_ = 0;
  // Meaningful only while `resampler_` holds a value.
  BufferFormat run_format_;
  std::size_t run_channels_ = 1;
  std::optional<StreamResampler> resampler_;  // the open run's, if any
  std::vector<std::int16_t> folded_;
  std::vector<std::int16_t> converted_;
  // Kept apart from `converted_` because doubling mono in place would overwrite samples not yet
  // read.
  std::vector<std::int16_t> matched_;
};

}  // namespace

// `track_label` serves only as the detail of the error for a missing audio track.
std::expected<AudioDecoder, AudioDecodeError> AudioDecoder::prepare(ffmpeg::FormatInput input,
                                                                    std::string track_label) {
  AudioDecoder d;
  d.input_ = std::move(input);
  AVFormatContext* fmt = d.input_.get();
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    // An audio stream without a codec id is passed over in favour of a later one.
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
      d.stream_index_ = static_cast<int>(i);
      break;
    }
  }
  if (d.stream_index_ < 0) return std::unexpected(AudioDecodeError{AudioDecodeError::Kind::NoAudioTrack, track_label});
  const AVCodecParameters* par = fmt->streams[d.stream_index_]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return std::unexpected(decode_error(AVERROR_DECODER_NOT_FOUND));
  d.codec_.reset(avcodec_alloc_context3(codec));
  if (!d.codec_) return std::unexpected(decode_error(AVERROR(ENOMEM)));
  if (int rc = avcodec_parameters_to_context(d.codec_.get(), par); rc < 0) return std::unexpected(decode_error(rc));
  if (int rc = avcodec_open2(d.codec_.get(), codec, nullptr); rc < 0) return std::unexpected(decode_error(rc));
  // Only this track's packets are wanted; the demuxer may skip the others.
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (static_cast<int>(i) != d.stream_index_) fmt->streams[i]->discard = AVDISCARD_ALL;
  return d;
}

std::expected<AudioDecoder, AudioDecodeError> AudioDecoder::open_file(const fs::path& source) {
  auto input = ffmpeg::open_media_file(source);
  if (!input) {
    // No FFmpeg code, a missing file or denied access counts as I/O; other failures, such as
    // unrecognised data, count as decoding errors.
    const auto kind = input.error().av_code == 0 || input.error().av_code == AVERROR(ENOENT) ||
                              input.error().av_code == AVERROR(EACCES)
                          ? AudioDecodeError::Kind::Io
                          : AudioDecodeError::Kind::Decode;
    return std::unexpected(AudioDecodeError{kind, input.error().message()});
  }
  return prepare(std::move(*input), source.string());
}

std::expected<AudioDecoder, AudioDecodeError> AudioDecoder::open_bytes(std::span<const std::byte> bytes,
                                                                       std::string_view extension_hint) {
  auto input = ffmpeg::open_media_bytes(bytes, extension_hint);
  if (!input) return std::unexpected(AudioDecodeError{AudioDecodeError::Kind::Decode, input.error().message()});
  return prepare(std::move(*input), "<embedded>");
}

std::expected<DecodeOutcome, AudioDecodeError> AudioDecoder::decode_into(SampleSink& sink, bool direct_allowed) {
  Assembler assembler(sink, direct_allowed);
  ffmpeg::PacketPtr packet(av_packet_alloc());
  ffmpeg::FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return std::unexpected(decode_error(AVERROR(ENOMEM)));
  std::vector<std::int16_t> converted;

  // Takes every frame the decoder has ready; false at the decoder's end.
  const auto drain = [&]() -> std::expected<bool, AudioDecodeError> {
    for (;;) {
      const int rc = avcodec_receive_frame(codec_.get(), frame.get());
      // The decoder wants another packet before it can give more.
      if (rc == AVERROR(EAGAIN)) return true;
      if (rc == AVERROR_EOF) return false;
      // Drops the damaged frame and asks for the next one, so one bad spot does not end the
      // decode.
      if (rc == AVERROR_INVALIDDATA) continue;
      if (rc < 0) return std::unexpected(decode_error(rc));
      // The channel count is the decoder's, not the popcount of a mask that many
      // layouts do not carry.
      BufferFormat f;
      f.rate = frame->sample_rate > 0 ? static_cast<std::uint32_t>(frame->sample_rate) : 0;
      f.channels = frame->ch_layout.nb_channels > 0 ? static_cast<std::size_t>(frame->ch_layout.nb_channels) : 0;
      f.known = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE;
      // The layout's `u` is a union, and `mask` describes the speakers only in native order.
      f.mask = f.known ? frame->ch_layout.u.mask : 0;
      // Keeps zero channels and zero rates away from the assembler, which divides by the channel
      // count and resamples from the rate.
      const bool usable = f.channels > 0 && f.rate > 0 && frame->nb_samples > 0;
      if (usable && frame->format == AV_SAMPLE_FMT_S16) {
        // Already interleaved 16-bit: the decoder's own buffer goes on as it is.
        const std::span<const std::int16_t> own(reinterpret_cast<const std::int16_t*>(frame->extended_data[0]),
                                                static_cast<std::size_t>(frame->nb_samples) * f.channels);
        // The span views the frame's buffer, so the push must finish before the unref below.
        if (auto r = assembler.push(own, f); !r) return std::unexpected(r.error());
      } else if (usable) {
        converted.clear();
        // A buffer in an unhandled sample format is left out and decoding goes on.
        if (append_s16(frame.get(), f.channels, converted)) {
          if (auto r = assembler.push(converted, f); !r) return std::unexpected(r.error());
        }
      }
      av_frame_unref(frame.get());
    }
  };

  int again = 0;
  for (;;) {
    const int rc = av_read_frame(input_.get(), packet.get());
    // Allows 999 "try again" replies in a row; the 1000th falls through to the break below. Any
    // packet read resets the count.
    if (rc == AVERROR(EAGAIN) && ++again < 1000) continue;
    if (rc < 0) break;  // the end, or a read failure: keep what was decoded
    again = 0;
    // Discarding is only a hint to the demuxer, so packets of other tracks can still arrive.
    if (packet->stream_index != stream_index_) {
      av_packet_unref(packet.get());
      continue;
    }
    int sent = avcodec_send_packet(codec_.get(), packet.get());
    // A full decoder refuses the packet without consuming it: its frames are taken out, then the
    // same packet is sent again.
    if (sent == AVERROR(EAGAIN)) {
      auto d = drain();
      if (!d) return std::unexpected(d.error());
      sent = avcodec_send_packet(codec_.get(), packet.get());
    }
    av_packet_unref(packet.get());
    if (sent == AVERROR_INVALIDDATA) continue;  // a malformed packet is skipped
    if (sent == AVERROR_EOF) break;
    if (sent < 0) return std::unexpected(decode_error(sent));
    auto d = drain();
    if (!d) return std::unexpected(d.error());
  }
  // A null packet marks the end of input and releases frames the codec was holding back for delay.
  // It is refused if the decoder has already ended.
  if (avcodec_send_packet(codec_.get(), nullptr) >= 0) {
    auto d = drain();
    if (!d) return std::unexpected(d.error());
  }
  return assembler.finish();
}

}  // namespace quarn::ingest
