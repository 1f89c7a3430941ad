#pragma once
// The export's standard-input writer: takes encoded-ready frame buffers from a
// bounded channel (the renderer waits while `ffmpeg` reads slowly) and writes each
// whole to `ffmpeg`'s standard input. Its own thread, started by the export.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "quarn/log/channel.hpp"
#include "quarn/platform/process.hpp"

namespace quarn::encode {

// The frame buffers queued between the renderer and the writer.
inline constexpr std::size_t kExportWriterQueue = 4;

// The converter's read-back bytes, handed on without a copy.
using FrameBuffer = std::vector<std::uint8_t>;

struct WriteError {
  int code = 0;  // errno of the failed write
  [[nodiscard]] std::string message() const;
};

// Returns when the channel is closed and drained (the pipe is closed, so `ffmpeg`
// sees the end of its input) or at the first failed write, whose buffer and the ones
// still queued are dropped; the pipe is closed on both paths.
[[nodiscard]] std::expected<void, WriteError> export_writer_loop(log::Receiver<FrameBuffer> frames, platform::Fd pipe);

}  // namespace quarn::encode
