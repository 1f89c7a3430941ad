#pragma once
// The export's standard-input writer: takes encoded-ready frame buffers from a
// bounded channel (the renderer waits while `ffmpeg` reads slowly) and writes each
// whole to `ffmpeg`'s standard input. Its own thread, started by the export.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "quarn/log/channel.hpp"
#include "quarn/platform/process.hpp"

namespace quarn::encode {

// The frame buffers queued between the renderer and the writer.
inline constexpr std::size_t kExportWriterQueue = 4;

// The converter's read-back bytes, handed on without a copy.
using FrameBuffer = std::vector<std::uint8_t>;

// Buffers the writer is done with, for the next frames to be built in: a new frame-sized
// buffer per frame costs a zeroed page from the kernel for every 4 KiB of it.
class FrameBufferPool {
 public:
  // More than the queues between the decoder, the job and the writer can hold at once.
  static constexpr std::size_t kKept = 12;

  // A buffer handed back before (its bytes left as they were), else an empty one.
  [[nodiscard]] FrameBuffer take();
  // Kept unless kKept are already waiting.
  void give(FrameBuffer buffer);

 private:
  std::mutex mutex_;
  std::vector<FrameBuffer> free_;
};

struct WriteError {
  int code = 0;  // errno of the failed write
  [[nodiscard]] std::string message() const;
};

// Returns when the channel is closed and drained (the pipe is closed, so `ffmpeg`
// sees the end of its input) or at the first failed write, whose buffer and the ones
// still queued are dropped; the pipe is closed on both paths. Each written buffer goes
// back to `recycle` when there is one.
[[nodiscard]] std::expected<void, WriteError> export_writer_loop(log::Receiver<FrameBuffer> frames, platform::Fd pipe,
                                                                 FrameBufferPool* recycle = nullptr);

}  // namespace quarn::encode
