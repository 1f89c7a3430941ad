/*
 * Reads a file's container and stream headers through libavformat and turns them into a
 * MediaProbe. probe_media opens the file and fills the container fields first, because the
 * per-stream helpers fall back to the container's duration when a stream has none. Audio and video
 * streams are then copied out one by one, with missing or unusable values replaced by defaults or
 * left unset. Failures come back as a ProbeError.
 */
#include "quarn/video/probe.hpp"

#include <numeric>
#include <system_error>

#include <fmt/core.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include "quarn/ffmpeg/input.hpp"

namespace quarn::video {

namespace {

// Null, empty and "unknown" names all count as absent, so callers can store the result directly or
// supply a default with value_or.
std::optional<std::string> optional_name(const char* name) {
  if (!name || !*name || std::string_view(name) == "unknown") return std::nullopt;
  return std::string(name);
}

core::Time seconds(double s) { return core::time_from_secs(s); }

// A stream's duration counts ticks of its time base: 76800 ticks at 1/12800 give 6 s. An unset
// duration is negative in libavformat, and then the container's duration is used.
core::Time stream_duration(const AVStream& st, core::Time container) {
  if (st.duration >= 0 && st.time_base.den != 0)
    return seconds(static_cast<double>(st.time_base.num) * static_cast<double>(st.duration) /
                   static_cast<double>(st.time_base.den));
  return container;
}

std::uint32_t non_negative(int v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); }

VideoStreamInfo video_info(const AVStream& st, core::Time container) {
  const AVCodecParameters& p = *st.codecpar;
  VideoStreamInfo v;
  v.index = st.index;
  v.codec = avcodec_get_name(p.codec_id);
  v.width = non_negative(p.width);
  v.height = non_negative(p.height);
  v.frame_rate =
      choose_frame_rate(st.r_frame_rate.num, st.r_frame_rate.den, st.avg_frame_rate.num, st.avg_frame_rate.den);
  // An unset format has no name in libavutil, hence the yuv420p default.
  v.pixel_format = optional_name(av_get_pix_fmt_name(static_cast<AVPixelFormat>(p.format))).value_or("yuv420p");
  // An explicit range tag wins. Without one, only the yuvj formats, which are full range by
  // definition, count as full range.
  if (p.color_range == AVCOL_RANGE_JPEG)
    v.full_range = true;
  else if (p.color_range == AVCOL_RANGE_MPEG)
    v.full_range = false;
  else
    v.full_range = v.pixel_format.starts_with("yuvj");
  // Uses the clamped height, so v.height must be set before this.
  v.matrix = probe_matrix(p.color_space, v.height);
  v.color_primaries = optional_name(av_color_primaries_name(p.color_primaries));
  v.color_transfer = optional_name(av_color_transfer_name(p.color_trc));
  v.time_base = fmt::format("{}/{}", st.time_base.num, st.time_base.den);
  v.duration = stream_duration(st, container);
  // libavformat reports 0 when the frame count is not known, so frame_count is then left alone.
  if (st.nb_frames > 0) v.frame_count = static_cast<std::uint64_t>(st.nb_frames);
  return v;
}

AudioStreamInfo audio_info(const AVStream& st, core::Time container) {
  const AVCodecParameters& p = *st.codecpar;
  AudioStreamInfo a;
  a.index = st.index;
  a.codec = avcodec_get_name(p.codec_id);
  a.sample_rate = p.sample_rate > 0 ? static_cast<std::uint32_t>(p.sample_rate) : kMixSampleRate;
  a.channels = p.ch_layout.nb_channels > 0 ? static_cast<std::uint32_t>(p.ch_layout.nb_channels) : 0u;
  char layout[64] = {};
  if (av_channel_layout_describe(&p.ch_layout, layout, sizeof layout) >= 0) a.channel_layout = optional_name(layout);
  a.sample_format = optional_name(av_get_sample_fmt_name(static_cast<AVSampleFormat>(p.format)));
  a.duration = stream_duration(st, container);
  return a;
}

}  // namespace

std::string ProbeError::message() const {
  switch (kind) {
    case Kind::Io: return fmt::format("I/O error reading {}", detail);
    case Kind::Format: return fmt::format("libavformat could not open the file: {}", detail);
    case Kind::NoMediaStreams: return fmt::format("Media file has neither audio nor video streams: {}", detail);
  }
  return {};
}

// For NoMediaStreams the detail is the file's path, not an underlying error, so there is no source
// to report.
std::string ProbeError::source() const { return kind == Kind::NoMediaStreams ? std::string() : detail; }

// Takes the first rate whose two parts are both positive, r before avg, and otherwise 30/1. The
// result is in lowest terms: 50/2 becomes 25/1, while 30000/1001 stays as it is. Since both parts
// are positive, the gcd is at least 1 and the casts keep the value.
core::FrameRate choose_frame_rate(int r_num, int r_den, int avg_num, int avg_den) {
  int num = 30, den = 1;
  if (r_num > 0 && r_den > 0) {
    num = r_num;
    den = r_den;
  } else if (avg_num > 0 && avg_den > 0) {
    num = avg_num;
    den = avg_den;
  }
  const int g = std::gcd(num, den);
  return core::FrameRate{static_cast<std::uint32_t>(num / g), static_cast<std::uint32_t>(den / g)};
}

ColorMatrix probe_matrix(int colorspace, std::uint32_t height) {
  switch (colorspace) {
    case AVCOL_SPC_BT709: return 1;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return 0;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return 2;
    // Untagged video is judged by height: 480 gives 0 and 1080 gives 1. An unknown height of 0
    // also gives 1.
    default: return (height >= 1 && height <= 719) ? 0 : 1;
  }
}

std::expected<MediaProbe, ProbeError> probe_media(const std::filesystem::path& path) {
  auto input = ffmpeg::open_media_file(path);
  if (!input) return std::unexpected(ProbeError{ProbeError::Kind::Format, input.error().message()});
  const AVFormatContext& ctx = *input->get();

  MediaProbe probe;
  probe.path = path;
  probe.format_name = ctx.iformat && ctx.iformat->name ? ctx.iformat->name : "";
  // The container's duration is in microseconds, so 6000000 is 6 s; a negative one means unknown
  // and becomes zero.
  probe.duration = ctx.duration < 0 ? core::Time::ZERO : seconds(static_cast<double>(ctx.duration) / 1000000.0);
  std::error_code ec;
  // The error_code overload does not throw, so a size that can't be read is recorded as 0 and the
  // probe goes on.
  const auto size = std::filesystem::file_size(path, ec);
  probe.file_size = ec ? 0 : static_cast<std::uint64_t>(size);
  if (ctx.bit_rate > 0) probe.bit_rate = ctx.bit_rate;
  for (unsigned i = 0; i < ctx.nb_streams; ++i) {
    const AVStream& st = *ctx.streams[i];
    if (st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      probe.video_streams.push_back(video_info(st, probe.duration));
    else if (st.codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      probe.audio_streams.push_back(audio_info(st, probe.duration));
  }
  // Other stream types were skipped above, so a file holding only subtitles ends here too.
  if (probe.video_streams.empty() && probe.audio_streams.empty())
    return std::unexpected(ProbeError{ProbeError::Kind::NoMediaStreams, path.string()});
  return probe;
}

}  // namespace quarn::video
