#include "quarn/encode/export_writer.hpp"

#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include <fcntl.h>

#include <fmt/core.h>

namespace quarn::encode {

std::string WriteError::message() const { return fmt::format("could not write to ffmpeg: {}", std::strerror(code)); }

std::expected<void, WriteError> export_writer_loop(log::Receiver<FrameBuffer> frames, platform::Fd pipe) {
  // A frame is megabytes; a pipe of 1 MiB rather than 64 KiB wakes ffmpeg and the
  // writer fewer times per frame. Refused (an older kernel, a lower limit): the default.
  (void)::fcntl(pipe.get(), F_SETPIPE_SZ, 1 << 20);
  while (std::optional<FrameBuffer> buffer = frames.recv()) {
    if (!platform::write_all(pipe, std::as_bytes(std::span(*buffer)))) {
      const int code = errno;
      // The renderer sees the closed channel at its next send and stops rendering.
      frames.close();
      pipe.reset();
      return std::unexpected(WriteError{code});
    }
  }
  pipe.reset();
  return {};
}

}  // namespace quarn::encode
