#include "quarn/encode/export_writer.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/core.h>

namespace quarn::encode {

std::string WriteError::message() const { return fmt::format("could not write to ffmpeg: {}", std::strerror(code)); }

std::expected<void, WriteError> export_writer_loop(log::Receiver<FrameBuffer> frames, platform::Fd pipe) {
  while (std::optional<FrameBuffer> buffer = frames.recv()) {
    if (!platform::write_all(pipe, *buffer)) {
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
