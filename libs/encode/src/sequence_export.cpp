/*
 * Turns an export target into the ffmpeg argument list for a run that reads raw NV12 frames from
 * standard input. ffmpeg_export_args describes the inputs first, lets export_mux_args add codec,
 * audio and container options, and puts the output path last, because ffmpeg applies options to
 * the next file named after them. The functions share no state: they return lists that append
 * joins in order. Codec options follow the settings, while sound, looping and the muxer follow the
 * container.
 */
#include "quarn/encode/sequence_export.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quarn::encode {

namespace {

// Both filters work frame by frame: stats_mode=single makes a palette per frame and new=1 makes
// paletteuse take it up. Changing one alone breaks the pairing.
constexpr std::string_view kPaletteGraph =
    "[0:v]split[s0][s1];[s0]palettegen=stats_mode=single[p];[s1][p]paletteuse=new=1";

void append(Args& out, Args more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::string num(std::uint64_t v) { return std::to_string(v); }

std::string_view vp9_cpu_used(core::H264Preset p) {
  // A higher number is faster and coarser. The two fastest presets share 5.
  switch (p) {
    case core::H264Preset::Ultrafast:
    case core::H264Preset::Veryfast: return "5";
    case core::H264Preset::Faster: return "4";
    case core::H264Preset::Fast: return "3";
    case core::H264Preset::Medium: return "2";
    case core::H264Preset::Slow: return "1";
  }
  return "4";
}

std::string_view nvenc_preset(core::H264Preset p) {
  switch (p) {
    case core::H264Preset::Ultrafast: return "p1";
    case core::H264Preset::Veryfast: return "p2";
    case core::H264Preset::Faster: return "p4";
    case core::H264Preset::Fast: return "p5";
    case core::H264Preset::Medium: return "p6";
    case core::H264Preset::Slow: return "p7";
  }
  // Reached just for a value outside the enumerators.
  return "p4";
}

}  // namespace

// Names are ffmpeg's muxer names, so Mkv becomes matroska. Passing one with -f keeps ffmpeg from
// choosing by file extension.
std::string_view muxer_name(core::Container c) noexcept {
  switch (c) {
    case core::Container::Mp4: return "mp4";
    case core::Container::Webm: return "webm";
    case core::Container::Gif: return "gif";
    case core::Container::Mov: return "mov";
    case core::Container::Mkv: return "matroska";
  }
  return "mp4";
}

Args h264_encoder_args(H264Encoder encoder, std::uint32_t crf, core::H264Preset preset) {
  // 51 is the top of the H.264 quantiser range. The unsigned arithmetic below relies on this cap.
  const std::uint32_t c = std::min<std::uint32_t>(crf, 51);
  Args a{"-c:v", std::string(h264_encoder_ffmpeg_name(encoder))};
  switch (encoder) {
    case H264Encoder::X264: append(a, {"-preset", std::string(core::h264_preset_name(preset)), "-crf", num(c)}); break;
    case H264Encoder::OpenH264:
      // A window of three either side of crf, kept within 0 to 51: 23 gives 20 to 26, 1 gives 0 to
      // 4, 60 gives 48 to 51. Testing c < 3 first avoids unsigned wrap.
      append(a, {"-rc_mode", "quality", "-qmin", num(c < 3 ? 0 : c - 3), "-qmax",
                 num(std::min<std::uint32_t>(crf, 48) + 3)});
      break;
    // The scale runs the other way, higher being better: crf 0 gives 100, 23 gives 55, 51 gives 0.
    case H264Encoder::VideoToolbox: append(a, {"-q:v", num(100 - c * 100 / 51)}); break;
    case H264Encoder::Nvenc:
      append(a, {"-rc", "vbr", "-cq", num(c), "-preset", std::string(nvenc_preset(preset))});
      break;
  }
  return a;
}

Args video_codec_args(const core::ExportSettings& settings, H264Encoder encoder) {
  using S = core::ExportSettings;
  if (const auto* h = std::get_if<S::H264>(&settings.codec)) {
    Args a = h264_encoder_args(encoder, h->crf, h->preset);
    // x264 takes the piped NV12 frames as they are and writes the same stream as from
    // yuv420p; asking for yuv420p would put a conversion of every frame before it.
    append(a, {"-pix_fmt", encoder == H264Encoder::X264 ? "nv12" : "yuv420p"});
    return a;
  }
  // A bitrate of 0 makes libvpx treat crf as constant quality instead of a quality floor under a
  // bitrate limit.
  if (const auto* v = std::get_if<S::Vp9>(&settings.codec))
    return {"-c:v",    "libvpx-vp9", "-b:v",      "0",
            "-crf",    num(v->crf),  "-cpu-used", std::string(vp9_cpu_used(v->preset)),
            "-row-mt", "1",          "-pix_fmt",  "yuv420p"};
  if (std::holds_alternative<S::ProRes422>(settings.codec))
    return {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"};
  const auto& g = std::get<S::Gif>(settings.codec);
  if (g.quality == core::GifQuality::Adaptive) return {"-filter_complex", std::string(kPaletteGraph), "-c:v", "gif"};
  return {"-c:v", "gif"};
}

Args audio_codec_args(AudioCodecKind kind) {
  switch (kind) {
    case AudioCodecKind::Aac: return {"-c:a", "aac", "-b:a", "192k"};
    case AudioCodecKind::Opus: return {"-c:a", "libopus", "-b:a", "128k"};
    case AudioCodecKind::Pcm: return {"-c:a", "pcm_s16le"};
  }
  return {"-c:a", "aac", "-b:a", "192k"};
}

Args export_mux_args(const core::ExportTarget& target, H264Encoder encoder, bool with_audio) {
  Args a;
  const bool gif_settings = target.settings.kind() == core::ExportCodec::Gif;
  if (!gif_settings) append(a, {"-threads", "0"});
  append(a, video_codec_args(target.settings, encoder));
  if (target.container == core::Container::Gif) {
    const auto* g = std::get_if<core::ExportSettings::Gif>(&target.settings.codec);
    // 0 repeats forever and -1 plays once. Settings of another codec leave g null and also play
    // once.
    append(a, {"-loop", g && g->looping ? "0" : "-1"});
  } else if (with_audio) {
    const bool webm = target.container == core::Container::Webm;
    // The container decides first: WebM gets Opus whatever the video codec is.
    const AudioCodecKind kind = webm                                                     ? AudioCodecKind::Opus
                                : target.settings.kind() == core::ExportCodec::ProRes422 ? AudioCodecKind::Pcm
                                                                                         : AudioCodecKind::Aac;
    append(a, audio_codec_args(kind));
    a.emplace_back("-shortest");
  }
  // Moves the index to the front, so playback can start before the whole file has arrived.
  if (target.container == core::Container::Mp4) append(a, {"-movflags", "+faststart"});
  append(a, {"-f", std::string(muxer_name(target.container))});
  return a;
}

Args ffmpeg_export_args(const core::ExportTarget& target, H264Encoder encoder, std::string_view output_path,
                        std::uint32_t width, std::uint32_t height, std::uint32_t rate_num, std::uint32_t rate_den,
                        bool with_audio, std::string_view wav_path) {
  // Raw video has no header, so format, size and rate must stand before the -i they describe.
  Args a{"-f",       "rawvideo",
         "-pix_fmt", "nv12",
         "-s",       fmt::format("{}x{}", width, height),
         "-r",       fmt::format("{}/{}", rate_num, rate_den),
         "-i",       "-"};
  const bool audio = target.container != core::Container::Gif && with_audio;
  if (audio) append(a, {"-i", std::string(wav_path)});
  append(a, export_mux_args(target, encoder, audio));
  a.emplace_back(output_path);
  return a;
}

}  // namespace quarn::encode
