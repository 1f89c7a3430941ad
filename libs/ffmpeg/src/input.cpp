/*
 * Opens media for demuxing, either from a regular file or from bytes in memory, and hands back a
 * FormatInput that owns the open AVFormatContext. Both ways call libav_ready() first, then
 * avformat_open_input and find_info, and turn a failure into an InputError with a code and text.
 * For bytes, a Memory object serves libavformat's reads and seeks through callbacks, and it must
 * outlive the context that reads through it. The deleters at the end free codec contexts, packets
 * and frames.
 */
#include "quarn/ffmpeg/input.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "quarn/ffmpeg/ffmpeg.hpp"

namespace fs = std::filesystem;

namespace quarn::ffmpeg {

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buf, sizeof buf) < 0) return fmt::format("error {}", code);
  return buf;
}

// The I/O side of open_media_bytes. It holds a view, not a copy, so the caller must keep the bytes
// alive as long as the FormatInput is read. libavformat keeps this object's address as opaque,
// which is why it lives on the heap: moving a FormatInput moves the pointer to it and leaves the
// address as it was.
struct FormatInput::Memory {
  std::span<const std::byte> bytes;
  std::int64_t pos = 0;
  AVIOContext* io = nullptr;

  ~Memory() {
    if (io) {
      // avio_context_free does not free the buffer, and libavformat may have replaced the one
      // first given, so it is released through io->buffer.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  static int read(void* opaque, std::uint8_t* buf, int size) {
    auto* m = static_cast<Memory*>(opaque);
    const auto left = static_cast<std::int64_t>(m->bytes.size()) - m->pos;
    // The end is reported as AVERROR_EOF, not 0. With 100 bytes, pos 60 and size 64, one call
    // copies 40 and the next returns AVERROR_EOF.
    if (left <= 0) return AVERROR_EOF;
    const auto n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buf, m->bytes.data() + m->pos, static_cast<std::size_t>(n));
    m->pos += n;
    return n;
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(opaque);
    const auto size = static_cast<std::int64_t>(m->bytes.size());
    if (whence & AVSEEK_SIZE) return size;
    std::int64_t target;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: target = offset; break;
      case SEEK_CUR: target = m->pos + offset; break;
      case SEEK_END: target = size + offset; break;
      default: return AVERROR(EINVAL);
    }
    // A target equal to size is allowed, and the next read then reports the end. With 100 bytes,
    // SEEK_END and -10 gives 90, while SEEK_SET to 101 fails and leaves pos alone.
    if (target < 0 || target > size) return AVERROR(EINVAL);
    m->pos = target;
    return target;
  }
};

FormatInput::FormatInput() noexcept = default;

FormatInput::FormatInput(FormatInput&& o) noexcept : ctx_(o.ctx_), memory_(std::move(o.memory_)) { o.ctx_ = nullptr; }

FormatInput& FormatInput::operator=(FormatInput&& o) noexcept {
  if (this != &o) {
    // Close the old context before memory_ is replaced, since it may still point at the old
    // Memory's io.
    if (ctx_) avformat_close_input(&ctx_);
    ctx_ = o.ctx_;
    o.ctx_ = nullptr;
    memory_ = std::move(o.memory_);
  }
  return *this;
}

FormatInput::~FormatInput() {
  // Members are destroyed after this body, so the context is closed while memory_ still exists.
  if (ctx_) avformat_close_input(&ctx_);
}

namespace {

[[nodiscard]] std::expected<void, InputError> find_info(AVFormatContext* ctx) {
  const int rc = avformat_find_stream_info(ctx, nullptr);
  if (rc < 0) return std::unexpected(InputError{rc, av_error_text(rc)});
  return {};
}

}  // namespace

namespace {

// Demuxers that open further files or run code: playlists and manifests, concat lists,
// image sequences, scripts. Every other demuxer reads the one file it is given.
constexpr std::string_view kMultiFileDemuxers[] = {
    "hls", "concat", "image2", "dash", "webm_dash_manifest", "imf", "avisynth", "vapoursynth", "sdp", "rtsp", "rtp"};

bool opens_other_files(std::string_view names) {
  // A demuxer's name may be a list ("mov,mp4,m4a"); one listed name is enough.
  while (!names.empty()) {
    const auto comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    // Whole names are compared: "mov,mp4" is tried as "mov", then "mp4", and "image2pipe" does not
    // match "image2".
    if (std::find(std::begin(kMultiFileDemuxers), std::end(kMultiFileDemuxers), name) != std::end(kMultiFileDemuxers))
      return true;
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return false;
}

// The whitelist of demuxers that read one file, from what this FFmpeg build holds.
const std::string& single_file_demuxers() {
  static const std::string list = [] {
    std::string out;
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
      if (opens_other_files(f->name)) continue;
      if (!out.empty()) out += ',';
      out += f->name;
    }
    return out;
  }();
  return list;
}

}  // namespace

[[nodiscard]] std::expected<FormatInput, InputError> open_media_file(const fs::path& path) {
  if (auto ready = libav_ready(); !ready) return std::unexpected(InputError{0, ready.error().message()});
  // A failure of the system's own calls gets the library's code and text, as the
  // same failure inside avformat_open_input would.
  const auto system_failure = [](const std::error_code& ec) {
    if (ec.category() != std::system_category() && ec.category() != std::generic_category())
      return InputError{0, ec.message()};
    return InputError{AVERROR(ec.value()), av_error_text(AVERROR(ec.value()))};
  };
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::unexpected(system_failure(ec));
  const auto status = fs::status(absolute, ec);
  if (ec) return std::unexpected(system_failure(ec));
  // status follows symbolic links, so a link to a regular file passes. A FIFO is turned away here,
  // before an open that could wait for a writer.
  if (!fs::is_regular_file(status))
    return std::unexpected(InputError{0, fmt::format("not a regular file: {}", absolute.string())});

  if (absolute.native().find('\0') != std::string::npos)
    return std::unexpected(InputError{0, "the path holds a NUL byte"});

  FormatInput in;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // Only demuxers that read the one file: a playlist, concat list or image sequence
  // would open whatever it names (a FIFO, a device, a file outside the folder).
  av_dict_set(&options, "format_whitelist", single_file_demuxers().c_str(), 0);
  // The "file:" prefix keeps a colon inside the name from being read as a protocol.
  const std::string url = "file:" + absolute.string();
  // On failure this frees the context and sets ctx_ to null, so the destructor has nothing to
  // close. Options it did not use are left in the dictionary, which is freed either way.
  const int rc = avformat_open_input(&in.ctx_, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) return std::unexpected(InputError{rc, av_error_text(rc)});
  if (auto info = find_info(in.ctx_); !info) return std::unexpected(info.error());
  return in;
}

[[nodiscard]] std::expected<FormatInput, InputError> open_media_bytes(std::span<const std::byte> bytes,
                                                                      std::string_view extension_hint) {
  if (auto ready = libav_ready(); !ready) return std::unexpected(InputError{0, ready.error().message()});
  FormatInput in;
  in.memory_ = std::make_unique<FormatInput::Memory>();
  in.memory_->bytes = bytes;
  constexpr int kBuffer = 64 * 1024;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  if (!buffer) return std::unexpected(InputError{AVERROR(ENOMEM), av_error_text(AVERROR(ENOMEM))});
  in.memory_->io = avio_alloc_context(buffer, kBuffer, 0, in.memory_.get(), &FormatInput::Memory::read, nullptr,
                                      &FormatInput::Memory::seek);
  if (!in.memory_->io) {
    // No io took the buffer over, so ~Memory would not free it.
    av_free(buffer);
    return std::unexpected(InputError{AVERROR(ENOMEM), av_error_text(AVERROR(ENOMEM))});
  }
  in.ctx_ = avformat_alloc_context();
  if (!in.ctx_) return std::unexpected(InputError{AVERROR(ENOMEM), av_error_text(AVERROR(ENOMEM))});
  in.ctx_->pb = in.memory_->io;
  // Marks pb as the caller's, so closing the input leaves io for ~Memory to free.
  in.ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The name is only a hint for the format probe; no file is opened under it.
  const std::string name = extension_hint.empty() ? std::string("memory") : fmt::format("memory.{}", extension_hint);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int rc = avformat_open_input(&in.ctx_, name.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) return std::unexpected(InputError{rc, av_error_text(rc)});
  if (auto info = find_info(in.ctx_); !info) return std::unexpected(info.error());
  return in;
}

// Each deleter takes its pointer by value, so the null that the library writes back lands in the
// local copy.
void CodecContextDeleter::operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
void PacketDeleter::operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
void FrameDeleter::operator()(AVFrame* f) const noexcept { av_frame_free(&f); }

}  // namespace quarn::ffmpeg
