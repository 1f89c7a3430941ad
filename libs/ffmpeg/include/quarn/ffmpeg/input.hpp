#pragma once
// Opening media through the FFmpeg libraries safely: only regular files, named by an
// absolute path, through the "file" protocol alone; or bytes held in memory.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace quarn::ffmpeg {

struct InputError {
  int av_code = 0;     // the library's code, 0 for our own refusals
  std::string detail;  // shown to people
  [[nodiscard]] std::string message() const { return detail; }
};

// A library error code as text.
std::string av_error_text(int code);

// An open demuxer; for memory input it also owns the custom I/O context.
class FormatInput {
 public:
  FormatInput() noexcept;
  FormatInput(FormatInput&&) noexcept;
  FormatInput& operator=(FormatInput&&) noexcept;
  FormatInput(const FormatInput&) = delete;
  FormatInput& operator=(const FormatInput&) = delete;
  ~FormatInput();

  [[nodiscard]] AVFormatContext* get() const noexcept { return ctx_; }
  AVFormatContext* operator->() const noexcept { return ctx_; }

 private:
  friend std::expected<FormatInput, InputError> open_media_file(const std::filesystem::path&);
  friend std::expected<FormatInput, InputError> open_media_bytes(std::span<const std::byte>, std::string_view);
  struct Memory;
  AVFormatContext* ctx_ = nullptr;
  std::unique_ptr<Memory> memory_;
};

// Refuses anything but a regular file, then opens the absolute path with the protocol
// whitelist "file" and reads the stream information.
[[nodiscard]] std::expected<FormatInput, InputError> open_media_file(const std::filesystem::path& path);

// Opens bytes in memory (a 64 KiB read-ahead buffer); the bytes must outlive the input.
// The extension hint (without a dot, may be empty) helps the format probe.
[[nodiscard]] std::expected<FormatInput, InputError> open_media_bytes(std::span<const std::byte> bytes,
                                                                      std::string_view extension_hint);

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const noexcept;
};
struct PacketDeleter {
  void operator()(AVPacket* p) const noexcept;
};
struct FrameDeleter {
  void operator()(AVFrame* f) const noexcept;
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

}  // namespace quarn::ffmpeg
