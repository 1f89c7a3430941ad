/*
 * Reads loosely typed text into encoder, container and preset choices, and turns an export target
 * into ffmpeg names and text for display. Text that matches nothing comes back as nullopt, except
 * from the environment, where x264 stands in. with_codec and with_container ask codec_allowed
 * whether a pair fits before they build a new target from it. target_summary joins the container,
 * settings, frame rate and audio labels into one line.
 */
#include "quarn/encode/export_settings.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "quarn/platform/ascii.hpp"
#include "quarn/platform/utf8.hpp"

namespace quarn::encode {

namespace {

std::string trim_lower(std::string_view s) { return platform::ascii_lower(platform::trim_unicode_space(s)); }

}  // namespace

std::string_view h264_encoder_ffmpeg_name(H264Encoder e) noexcept {
  switch (e) {
    case H264Encoder::X264: return "libx264";
    case H264Encoder::OpenH264: return "libopenh264";
    case H264Encoder::VideoToolbox: return "h264_videotoolbox";
    case H264Encoder::Nvenc: return "h264_nvenc";
  }
  // Reached just for a value outside the enumerators, which a cast can make.
  return "libx264";
}

// Takes the short names, not ffmpeg's: " NVENC " gives Nvenc, "libx264" gives nullopt.
std::optional<H264Encoder> h264_encoder_from_name(std::string_view text) {
  const std::string t = trim_lower(text);
  if (t == "x264") return H264Encoder::X264;
  if (t == "openh264") return H264Encoder::OpenH264;
  if (t == "videotoolbox") return H264Encoder::VideoToolbox;
  if (t == "nvenc") return H264Encoder::Nvenc;
  return std::nullopt;
}

H264Encoder h264_encoder_from_env() {
  const char* v = std::getenv("QUARN_VIDEO_ENCODER");
  // getenv gives null for an unset variable. The UTF-8 check comes before the trim, which looks
  // for Unicode spaces.
  if (!v || !platform::is_valid_utf8(v)) return H264Encoder::X264;
  return h264_encoder_from_name(v).value_or(H264Encoder::X264);
}

core::ExportTarget with_codec(const core::ExportTarget& target, core::ExportCodec kind) {
  // A codec the container can't hold leaves the target as it was. An allowed one starts from its
  // defaults, even if it is the codec already set, so tuned values are lost.
  if (!core::codec_allowed(target.container, kind)) return target;
  return core::ExportTarget{target.container, core::ExportSettings::defaults_for(kind)};
}

core::ExportTarget with_container(const core::ExportTarget& target, core::Container container) {
  // Tuned settings survive a change of container if their codec still fits.
  if (core::codec_allowed(container, target.settings.kind())) return core::ExportTarget{container, target.settings};
  return core::ExportTarget{container, core::ExportSettings::defaults_for(core::default_codec(container))};
}

std::optional<core::Container> container_from_extension(std::string_view text) {
  std::string t = trim_lower(text);
  // Leading dots go, so "..MP4" reads as "mp4"; a text of nothing but dots becomes empty and
  // matches no name.
  t.erase(0, t.find_first_not_of('.') == std::string::npos ? t.size() : t.find_first_not_of('.'));
  if (t == "mp4" || t == "m4v") return core::Container::Mp4;
  if (t == "webm") return core::Container::Webm;
  if (t == "gif") return core::Container::Gif;
  if (t == "mov" || t == "qt") return core::Container::Mov;
  if (t == "mkv") return core::Container::Mkv;
  return std::nullopt;
}

core::FrameRate export_frame_rate(const core::ExportSettings& settings, std::uint32_t num, std::uint32_t den) {
  if (const auto* gif = std::get_if<core::ExportSettings::Gif>(&settings.codec)) {
    // The GIF rate can lower the source's but not raise it. fps < num / den is tested as a
    // product, in 64 bits so that it can't overflow: at 30000/1001, 15 gives 15015 < 30000 and is
    // used, while 30 gives 30030 and the source rate stays.
    if (gif->fps && *gif->fps != 0 && static_cast<std::uint64_t>(*gif->fps) * den < static_cast<std::uint64_t>(num))
      return core::FrameRate{*gif->fps, 1};
  }
  return core::FrameRate{num, den};
}

std::string settings_label(const core::ExportSettings& settings) {
  using S = core::ExportSettings;
  if (const auto* h = std::get_if<S::H264>(&settings.codec))
    return fmt::format("H.264 (CRF {}, {})", h->crf, core::h264_preset_name(h->preset));
  if (const auto* v = std::get_if<S::Vp9>(&settings.codec))
    return fmt::format("VP9 (CRF {}, {})", v->crf, core::h264_preset_name(v->preset));
  if (std::holds_alternative<S::ProRes422>(settings.codec)) return "ProRes 422 10-bit";
  // std::get throws for another alternative, so a codec added to the variant needs its own branch
  // above.
  const auto& g = std::get<S::Gif>(settings.codec);
  return g.quality == core::GifQuality::Adaptive ? "adaptive palette" : "fixed palette";
}

std::string_view container_label(core::Container c) noexcept {
  switch (c) {
    case core::Container::Mp4: return "MP4";
    case core::Container::Webm: return "WebM";
    case core::Container::Gif: return "GIF";
    case core::Container::Mov: return "QuickTime (MOV)";
    case core::Container::Mkv: return "Matroska (MKV)";
  }
  return "MP4";
}

std::string_view audio_label(const core::ExportTarget& target) noexcept {
  // The container decides before the codec: ProRes gets the PCM label just outside GIF and WebM.
  if (target.container == core::Container::Gif) return "no audio";
  if (target.container == core::Container::Webm) return "Opus 128k";
  if (target.settings.kind() == core::ExportCodec::ProRes422) return "PCM 16-bit";
  return "AAC 192k";
}

std::string target_summary(const core::ExportTarget& target, std::uint32_t num, std::uint32_t den) {
  std::string out = fmt::format("{} \u2022 {}", container_label(target.container), settings_label(target.settings));
  const core::FrameRate rate = export_frame_rate(target.settings, num, den);
  // The rate is shown when it differs from the source's: a 15 fps GIF from 30/1 adds "15.0000
  // fps".
  if (rate != core::FrameRate{num, den})
    out += fmt::format(" \u2022 {:.4f} fps", static_cast<double>(rate.num) / static_cast<double>(rate.den));
  out += fmt::format(" \u2022 {}", audio_label(target));
  return out;
}

std::optional<core::H264Preset> h264_preset_parse_loose(std::string_view text) {
  const std::string t = trim_lower(text);
  // The index is cast straight to the enum, so this order has to match the enumerators' values:
  // "faster" at 2 becomes value 2.
  constexpr std::string_view names[] = {"ultrafast", "veryfast", "faster", "fast", "medium", "slow"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (t == names[i]) return static_cast<core::H264Preset>(i);
  return std::nullopt;
}

// Matches exactly, with no trim or lowering, unlike the parsers above: "FPS" gives nullopt.
std::optional<ExportSettingsGifField> gif_field_from_key(std::string_view key) {
  if (key == "fps") return ExportSettingsGifField::Fps;
  if (key == "quality") return ExportSettingsGifField::Quality;
  if (key == "looping") return ExportSettingsGifField::Looping;
  return std::nullopt;
}

}  // namespace quarn::encode
