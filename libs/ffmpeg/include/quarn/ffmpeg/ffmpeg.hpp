#pragma once
// The one place where FFmpeg is set up: which `ffmpeg` program runs, the base command
// every run starts from, the availability probe, the standard-error reader, and the
// once-per-process bring-up of the FFmpeg libraries with their log level.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <future>
#include <span>
#include <string>
#include <string_view>

#include "quarn/platform/process.hpp"

namespace quarn::ffmpeg {

// Kept bytes of a child's standard error, for every caller of this system.
inline constexpr std::size_t kStderrLimit = 16384;

// Resolved once per process; a later change of QUARN_FFMPEG has no effect.
const std::filesystem::path& ffmpeg_path();

// QUARN_FFMPEG when set and non-empty (as it is); else an "ffmpeg" regular file
// beside our own executable; else the bare name "ffmpeg" for a PATH search.
std::filesystem::path resolve_ffmpeg_path();

// The resolved program with standard input on the null device and the base
// arguments "-nostdin", "-hide_banner", "-loglevel", "error", "-y".
platform::Command ffmpeg_command();

struct ArgumentError {
  std::size_t index = 0;  // of the refused argument, counted from 0 among those given

  // "argument {index} for the ffmpeg program holds a NUL byte"
  [[nodiscard]] std::string message() const;
};

// The base command followed by `arguments`. An argument holding a NUL byte would be
// cut short at it on its way to the program, naming another file or option than the
// one meant: the whole command is refused instead.
[[nodiscard]] std::expected<platform::Command, ArgumentError> ffmpeg_command(std::span<const std::string> arguments);

// True exactly when `ffmpeg -version` starts and exits with code 0.
bool ffmpeg_available();

// The library log level for a QUARN_LIBAV_LOG text: trimmed, ASCII lower-cased,
// then quiet (-8), panic (0), fatal (8), error (16), warn/warning (24), info (32),
// verbose (40), debug (48), trace (56); anything else is quiet.
int libav_log_level_from_text(std::string_view text);

struct LibavError {
  std::string detail;
  [[nodiscard]] std::string message() const { return detail; }
};

// Brings the libraries up once (every user of the libraries calls this before its
// first library call) and applies QUARN_LIBAV_LOG; later calls return the stored outcome.
[[nodiscard]] std::expected<void, LibavError> libav_ready();

// Drains the pipe to its end, keeping at most `limit` bytes; invalid UTF-8 becomes
// U+FFFD and a note "\n[{} further bytes of output discarded]" counts the rest.
// Closes the pipe.
std::string read_ffmpeg_stderr(platform::Fd pipe, std::size_t limit);

struct StderrReaderError {
  std::string detail;  // "failed to spawn the ffmpeg stderr reader"
  [[nodiscard]] std::string message() const { return detail; }
};

// Reads the pipe on a thread named "ffmpeg-stderr" with the limit 16,384. The future
// holds the text; dropping it lets the reader finish on its own.
[[nodiscard]] std::expected<std::future<std::string>, StderrReaderError> spawn_ffmpeg_stderr_reader(platform::Fd pipe);

// The last line of the standard error that says what went wrong ("Error closing file
// x.mp4: No space left on device"), passing over the repeat counts ffmpeg adds and the
// note of discarded output. A line that names a reason after a ": " wins over the
// bare ones after it ("Error initializing output stream 0:1 -- ", "Conversion
// failed!"); with no such line, the last one; empty when there is none.
std::string last_error_line(std::string_view stderr_text);

// Text of a finished run that failed: the exit code in decimal (or the signal) and
// the captured standard error.
std::string describe_exit(const platform::ExitStatus& status);

}  // namespace quarn::ffmpeg
