#include "quarn/encode/export_writer.hpp"

#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include <fcntl.h>

#include <fmt/core.h>

namespace quarn::encode {

std::string WriteError::message() const { return fmt::format("could not write to ffmpeg: {}", std::strerror(code)); }

FrameBuffer FrameBufferPool::take() {
  const std::lock_guard lock(mutex_);
  if (free_.empty()) return {};
  FrameBuffer b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void FrameBufferPool::give(FrameBuffer buffer) {
  const std::lock_guard lock(mutex_);
  if (free_.size() < kKept) free_.push_back(std::move(buffer));
}

std::expected<void, WriteError> export_writer_loop(log::Receiver<FrameBuffer> frames, platform::Fd pipe,
                                                   FrameBufferPool* recycle) {
  bool sized = false;
  while (std::optional<FrameBuffer> buffer = frames.recv()) {
    if (!sized) {
      // A bigger pipe wakes ffmpeg and the writer fewer times per frame, but never
      // past one frame: a reader that stops must block the writer inside its current
      // frame, so that what the job has handed on is bounded by the queue alone and a
      // cancel stops at the frame where it was seen. Refused: the default size.
      sized = true;
      int size = 1 << 20;
      while (size > 4096 && std::size_t(size) > buffer->size()) size >>= 1;
      (void)::fcntl(pipe.get(), F_SETPIPE_SZ, size);
    }
    if (!platform::write_all(pipe, std::as_bytes(std::span(*buffer)))) {
      const int code = errno;
      // The renderer sees the closed channel at its next send and stops rendering.
      frames.close();
      pipe.reset();
      return std::unexpected(WriteError{code});
    }
    if (recycle) recycle->give(std::move(*buffer));
  }
  pipe.reset();
  return {};
}

}  // namespace quarn::encode
