/*
 * Builds the video library's error values and their texts: message() gives a readable sentence,
 * debug() a compact form naming the kind.
 */
#include "quarn/video/video_error.hpp"

#include <fmt/core.h>

#include "quarn/ffmpeg/input.hpp"

namespace quarn::video {

VideoError VideoError::ffmpeg(int code) { return {Kind::Ffmpeg, code, ffmpeg::av_error_text(code), {}}; }

std::string VideoError::message() const {
  switch (kind) {
    case Kind::Ffmpeg: return fmt::format("FFmpeg error: {}", detail);
    case Kind::NoVideoStream: return fmt::format("no video stream in {}", path);
  }
  return {};
}

std::string VideoError::debug() const {
  switch (kind) {
    // A code of 0 means there is no number to show, so the detail text is quoted instead.
    case Kind::Ffmpeg: return code != 0 ? fmt::format("Ffmpeg({})", code) : fmt::format("Ffmpeg(\"{}\")", detail);
    case Kind::NoVideoStream: return fmt::format("NoVideoStream(\"{}\")", path);
  }
  return {};
}

}  // namespace quarn::video
