#pragma once
// The argument list of an export run of `ffmpeg`, appended to the base command: raw
// NV12 frames on standard input, the mix as a WAV second input when there is sound,
// the encoder and muxer options of the target, and the output path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/document/export_target.hpp"
#include "quarn/encode/export_settings.hpp"

namespace quarn::encode {

using Args = std::vector<std::string>;

enum class AudioCodecKind : std::uint8_t { Aac = 0, Opus = 1, Pcm = 2 };

// The whole list after the base command. `with_audio` says whether the WAV input exists.
Args ffmpeg_export_args(const core::ExportTarget& target, H264Encoder encoder, std::string_view output_path,
                        std::uint32_t width, std::uint32_t height, std::uint32_t rate_num, std::uint32_t rate_den,
                        bool with_audio, std::string_view wav_path);

// Threads, video codec, audio codec, loop and muxer.
Args export_mux_args(const core::ExportTarget& target, H264Encoder encoder, bool with_audio);
Args video_codec_args(const core::ExportSettings& settings, H264Encoder encoder);
// Shared with the proxy transcode; the caller adds the pixel format.
Args h264_encoder_args(H264Encoder encoder, std::uint32_t crf, core::H264Preset preset);
Args audio_codec_args(AudioCodecKind kind);

// "mp4", "webm", "gif", "mov", "matroska".
std::string_view muxer_name(core::Container c) noexcept;

}  // namespace quarn::encode
