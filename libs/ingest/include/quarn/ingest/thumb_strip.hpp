#pragma once
// Thumbnail strips: one small picture per interval of a source, kept in the cache as
// "{key}.thumbs". Little-endian: "QUARTHMB", version 2, width u16, height u16,
// interval_us u32, count u32, header_len u32 (36 + 4 × count), a reserved u32, then
// count + 1 offsets (the first is header_len, the last the file size) and the encoded
// frames (JPEG from video, PNG for stills) back to back.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/core/value/time.hpp"
#include "quarn/platform/mapped_file.hpp"

namespace quarn::ingest {

struct ThumbStripError {
  enum class Kind { Io, InvalidMagic, UnsupportedVersion, Corrupt, NoFrames, FfmpegFailed };
  Kind kind = Kind::Corrupt;
  std::string detail;            // Io: the cause's text; NoFrames: the source path
  std::uint32_t version = 0;     // UnsupportedVersion
  std::optional<int> exit_code;  // FfmpegFailed
  std::string stderr_text;       // FfmpegFailed: the whole standard error

  struct Cause {
    std::string detail;
    [[nodiscard]] std::string message() const { return detail; }
  };

  // "I/O error: {}", "invalid thumbnail strip magic: expected 'QUARTHMB'",
  // "unsupported thumbnail strip version: {}", "thumbnail strip is truncated or its
  // offset table is corrupt", "ffmpeg produced no thumbnails for {}", "ffmpeg
  // thumbnail extraction failed with exit code {}: {}".
  [[nodiscard]] std::string message() const;
  // The I/O error under an `Io`, for the failure log's "caused by" line.
  [[nodiscard]] std::optional<Cause> cause() const;
};

struct ThumbStripParams {
  std::uint32_t height = 108;
  std::uint32_t interval_us = 1'000'000;
  std::uint32_t quality = 6;
};

inline constexpr std::size_t kThumbHeaderBytes = 32;

// An opened, validated strip: the file mapped read-only with its handle closed, and
// an owned copy of the offset table.
class ThumbStrip {
 public:
  // Checks in this order: at least 32 bytes, the magic, version 2, non-zero width,
  // height, interval and count, header_len = 36 + 4 × count, the size at least
  // header_len, the first offset header_len and the last the size, no decreasing
  // offset. The reserved word is ignored.
  [[nodiscard]] static std::expected<ThumbStrip, ThumbStripError> open(const std::filesystem::path& path);

  [[nodiscard]] std::uint32_t count() const noexcept { return static_cast<std::uint32_t>(offsets_.size() - 1); }
  [[nodiscard]] std::uint16_t width() const noexcept { return width_; }
  [[nodiscard]] std::uint16_t height() const noexcept { return height_; }
  [[nodiscard]] std::uint32_t interval_us() const noexcept { return interval_us_; }
  // Empty for an index past the end.
  [[nodiscard]] std::span<const std::byte> frame(std::uint32_t index) const noexcept;
  // The frame that shows a source-local time: negative times give 0, times past the
  // end the last frame.
  [[nodiscard]] std::uint32_t frame_at(core::Time time) const noexcept;

 private:
  platform::MappedFile map_;
  std::vector<std::uint32_t> offsets_;
  std::uint32_t interval_us_ = 1;
  std::uint16_t width_ = 0, height_ = 0;
};

// Creates or truncates `path` and writes the strip through an 8,192-byte buffer.
[[nodiscard]] std::expected<void, ThumbStripError> write_thumb_strip(
    const std::filesystem::path& path, std::uint16_t width, std::uint16_t height, std::uint32_t interval_us,
    std::span<const std::span<const std::byte>> frames);

// The byte ranges [begin, end) of the complete JPEG pictures of an MJPEG stream, in
// order. The walk stops at the first unterminated or malformed picture and drops it
// with everything after it; bytes between pictures are skipped.
struct ByteRange {
  std::size_t begin = 0, end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
[[nodiscard]] std::vector<ByteRange> split_mjpeg_frames(std::span<const std::byte> stream);

struct FrameSize {
  std::uint16_t width = 0, height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};
// Width and height from the start-of-frame marker of one JPEG picture; `Corrupt`
// when the picture ends, or its scan starts, before one.
[[nodiscard]] std::expected<FrameSize, ThumbStripError> jpeg_frame_size(std::span<const std::byte> frame);

// "{root}/{key}.thumbs" of the source; empty when its cache root or key cannot be had.
[[nodiscard]] std::optional<std::filesystem::path> thumb_strip_path(const std::filesystem::path& source);
[[nodiscard]] std::optional<std::filesystem::path> thumb_strip_path(const std::filesystem::path& source,
                                                                    const std::filesystem::path& cache_root);

}  // namespace quarn::ingest
