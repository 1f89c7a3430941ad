#pragma once
// A proxy: one chunk of a video source made into a small H.264 QuickTime file by the
// `ffmpeg` program, written as a fragmented movie so that the preview can read it
// while it grows. The child is supervised like the export's: its standard error on
// the "ffmpeg-stderr" reader, its progress lines ("-progress pipe:1") on standard
// output, killed and reaped on every way out.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/value/time.hpp"
#include "quarn/encode/export_settings.hpp"
#include "quarn/encode/io_error.hpp"
#include "quarn/video/probe.hpp"

namespace quarn::encode {

// The recipe of one transcode.
struct ProxySpec {
  std::uint32_t height = 540;  // of the shorter side
  std::uint32_t gop = 10;      // key-frame interval in frames; 0 is written as 1
  std::uint32_t threads = 2;
  std::uint32_t decimation = 1;  // keep one frame in this many
  H264Encoder encoder = H264Encoder::X264;

  // Height 540, GOP 10, decimation 1, the encoder of QUARN_VIDEO_ENCODER read now.
  [[nodiscard]] static ProxySpec make_default();
};

// The part of the source a proxy covers; the file's timestamps start at `start`.
struct ProxyRange {
  core::Time start;
  core::Time duration;
};

// One report of the transcode: how far the output has got (from the range's start),
// the share of the total in [0, 1] and ffmpeg's encoding speed.
struct ProxyReport {
  core::Time out_time;
  float fraction = 0.0f;
  float speed = 0.0f;
};

// The progress one transcode shares with the UI thread.
class ProxyProgress {
 public:
  struct Snapshot {
    core::Time ready_until;  // out_time - 2 s, never below 0: what a reader may trust
    float fraction = 0.0f;
    float speed = 0.0f;
  };

  ProxyProgress() = default;
  // `observer` sees every report once it is stored, on the transcode's thread.
  explicit ProxyProgress(std::function<void(const ProxyReport&)> observer) : observer_(std::move(observer)) {}

  void update(const ProxyReport& report);
  [[nodiscard]] Snapshot read() const;

 private:
  mutable std::mutex mutex_;
  Snapshot state_;
  std::function<void(const ProxyReport&)> observer_;
};

struct ProxyError {
  enum class Kind { Io, Media, Canceled, NoVideoStream, FfmpegFailed };
  Kind kind = Kind::Io;
  IoError io{};                    // Io
  video::ProbeError probe{};       // Media
  std::filesystem::path source{};  // NoVideoStream
  std::optional<int> exit_code{};  // FfmpegFailed; none when a signal ended it
  int signal = 0;                  // FfmpegFailed without an exit code
  std::string ffmpeg_stderr{};     // FfmpegFailed

  struct Cause {
    std::string detail;
    [[nodiscard]] std::string message() const { return detail; }
  };

  // "I/O error during transcode: {}", "Failed to inspect source media: {}",
  // "Proxy generation was canceled by user", "Source file contains no video streams: {}",
  // "ffmpeg proxy transcode failed with exit code {}: {}" (with no exit code, "none
  // (signal {})" in its place).
  [[nodiscard]] std::string message() const;
  // The I/O or probe error carried, for the failure log.
  [[nodiscard]] std::optional<Cause> cause() const;
};

// "scale=-2:{h}" for a landscape or square source, "scale={h}:-2" for a portrait one.
std::string proxy_scale_filter(std::uint32_t width, std::uint32_t height, std::uint32_t target_height);

// The whole filter: with a decimation above 1 "fps={rate / d:.6}," before the scale.
std::string proxy_video_filter(const ProxySpec& spec, std::uint32_t width, std::uint32_t height, core::FrameRate rate);

// The arguments after the base command for `source` (absolute and canonical). The
// file is tagged with the YUV matrix the source is read with: a smaller picture read
// by the height rule would otherwise take another matrix and show other colours.
std::vector<std::string> proxy_transcode_args(const std::filesystem::path& source, const std::filesystem::path& output,
                                              const ProxySpec& spec, const std::optional<ProxyRange>& range,
                                              std::string_view filter, video::ColorMatrix matrix);

// Reads ffmpeg's "-progress" lines ("key=value"); a value that does not parse keeps
// the one before, and a "progress" line makes a report.
class ProxyProgressParser {
 public:
  explicit ProxyProgressParser(core::Time total) : total_(total) {}

  std::optional<ProxyReport> feed(std::string_view line);
  [[nodiscard]] std::int64_t out_time_us() const noexcept { return out_time_us_; }
  [[nodiscard]] float speed() const noexcept { return speed_; }

 private:
  core::Time total_;
  std::int64_t out_time_us_ = 0;
  float speed_ = 0.0f;
};

// Probes the source, runs ffmpeg on it and reports through `progress`; the output
// path on success. A set cancel flag is seen before each progress line: the child is
// killed and reaped and the output deleted. The output is deleted on every failure.
[[nodiscard]] std::expected<std::filesystem::path, ProxyError> run_proxy_transcode(
    const std::filesystem::path& source, const std::filesystem::path& output, const ProxySpec& spec,
    const std::optional<ProxyRange>& range, const std::atomic<bool>* cancel, ProxyProgress& progress);

}  // namespace quarn::encode
