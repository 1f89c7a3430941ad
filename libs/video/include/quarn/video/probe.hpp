#pragma once

// What a media file holds, read through the FFmpeg libraries: container facts and
// every video and audio stream. The result holds no library objects.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quarn/core/value/time.hpp"

namespace quarn::video {

// Index of the YUV matrix: 0 BT.601, 1 BT.709, 2 BT.2020.
using ColorMatrix = std::uint8_t;

struct VideoStreamInfo {
  std::int64_t index = 0;
  std::string codec;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  core::FrameRate frame_rate{30, 1};
  std::string pixel_format;
  bool full_range = false;
  ColorMatrix matrix = 0;
  std::optional<std::string> color_primaries;
  std::optional<std::string> color_transfer;
  std::string time_base;  // "num/den"
  core::Time duration;
  std::optional<std::uint64_t> frame_count;
};

// The rate the audio mix runs at; a stream that names no rate is taken to have it.
inline constexpr std::uint32_t kMixSampleRate = 48000;

struct AudioStreamInfo {
  std::int64_t index = 0;
  std::string codec;
  std::uint32_t sample_rate = kMixSampleRate;
  std::uint32_t channels = 0;
  std::optional<std::string> channel_layout;
  std::optional<std::string> sample_format;
  core::Time duration;
};

struct MediaProbe {
  std::filesystem::path path;
  std::string format_name;
  core::Time duration;
  std::optional<std::int64_t> bit_rate;
  std::uint64_t file_size = 0;
  std::vector<VideoStreamInfo> video_streams;
  std::vector<AudioStreamInfo> audio_streams;
};

struct ProbeError {
  enum class Kind { Io, Format, NoMediaStreams };
  Kind kind = Kind::Format;
  std::string detail;  // the I/O error's text, the library's description, or the path

  // "I/O error reading {}", "libavformat could not open the file: {}",
  // "Media file has neither audio nor video streams: {}".
  [[nodiscard]] std::string message() const;
  // What the failure logger prints as "caused by"; empty when there is no cause.
  std::string source() const;
};

[[nodiscard]] std::expected<MediaProbe, ProbeError> probe_media(const std::filesystem::path& path);

// The probe's rules for one stream, exposed for the cases files rarely show.
core::FrameRate choose_frame_rate(int r_num, int r_den, int avg_num, int avg_den);
ColorMatrix probe_matrix(int colorspace, std::uint32_t height);

}  // namespace quarn::video
