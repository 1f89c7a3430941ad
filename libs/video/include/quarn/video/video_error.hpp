#pragma once

#include <string>

namespace quarn::video {

// The error of opening video sources and of the source pool.
struct VideoError {
  enum class Kind { Ffmpeg, NoVideoStream };
  Kind kind = Kind::Ffmpeg;
  int code = 0;        // FFmpeg error code (0 when the file was refused before FFmpeg saw it)
  std::string detail;  // FFmpeg's text for the code, or why the file was refused
  std::string path;    // the opened path, for NoVideoStream

  [[nodiscard]] static VideoError ffmpeg(int code);
  static VideoError refused(std::string why) { return {Kind::Ffmpeg, 0, std::move(why), {}}; }
  [[nodiscard]] static VideoError no_video_stream(std::string path) {
    return {Kind::NoVideoStream, 0, {}, std::move(path)};
  }

  // "FFmpeg error: {}" / "no video stream in {}".
  [[nodiscard]] std::string message() const;
  // "Ffmpeg(-22)" / "NoVideoStream(\"a.mp4\")".
  std::string debug() const;

  friend bool operator==(const VideoError&, const VideoError&) = default;
};

}  // namespace quarn::video
