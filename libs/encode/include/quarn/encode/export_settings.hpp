#pragma once
// The rules that keep an export target's container and codec consistent, the frame
// rate an export uses, the texts that describe a target, and the H.264 encoder that
// the environment selects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quarn/core/document/export_target.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::encode {

enum class H264Encoder : std::uint8_t { X264, OpenH264, VideoToolbox, Nvenc };

// "libx264", "libopenh264", "h264_videotoolbox", "h264_nvenc".
std::string_view h264_encoder_ffmpeg_name(H264Encoder e) noexcept;
// "x264", "openh264", "videotoolbox", "nvenc" after trimming and ASCII lower case.
std::optional<H264Encoder> h264_encoder_from_name(std::string_view text);
// QUARN_VIDEO_ENCODER, read at every call; unset, invalid or unknown means x264.
H264Encoder h264_encoder_from_env();

// The kind's default settings when the container allows it, else the target as it is.
core::ExportTarget with_codec(const core::ExportTarget& target, core::ExportCodec kind);
// Keeps the settings when the new container allows their codec, else its default codec's.
core::ExportTarget with_container(const core::ExportTarget& target, core::Container container);

// "mp4"/"m4v", "webm", "gif", "mov"/"qt", "mkv", ignoring blanks, leading dots and case.
std::optional<core::Container> container_from_extension(std::string_view text);

// A GIF with a rate below the sequence's uses it; everything else the sequence's rate.
core::FrameRate export_frame_rate(const core::ExportSettings& settings, std::uint32_t num, std::uint32_t den);

// "H.264 (CRF 23, faster)", "VP9 (CRF 31, faster)", "ProRes 422 10-bit",
// "adaptive palette", "fixed palette".
std::string settings_label(const core::ExportSettings& settings);
// "MP4", "WebM", "GIF", "QuickTime (MOV)", "Matroska (MKV)".
std::string_view container_label(core::Container c) noexcept;
// "no audio", "Opus 128k", "PCM 16-bit", "AAC 192k".
std::string_view audio_label(const core::ExportTarget& target) noexcept;
// Container • codec • (rate when it differs) • audio, joined by " • ".
std::string target_summary(const core::ExportTarget& target, std::uint32_t num, std::uint32_t den);

// Legacy preset names, trimmed and lower-cased.
std::optional<core::H264Preset> h264_preset_parse_loose(std::string_view text);

enum class ExportSettingsGifField : std::uint8_t { Fps, Quality, Looping };
std::optional<ExportSettingsGifField> gif_field_from_key(std::string_view key);

}  // namespace quarn::encode
