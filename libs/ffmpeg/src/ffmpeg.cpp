#include "quarn/ffmpeg/ffmpeg.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include <unistd.h>

#include <fmt/format.h>

extern "C" {
#include <libavutil/log.h>
}

#include "quarn/ffmpeg/availability.hpp"
#include "quarn/log/thread.hpp"
#include "quarn/platform/ascii.hpp"
#include "utf8_lossy.hpp"

namespace fs = std::filesystem;

namespace quarn::ffmpeg {

namespace {

std::optional<fs::path> own_executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

fs::path resolve_ffmpeg_path() {
  if (const char* env = std::getenv("QUARN_FFMPEG"); env && *env) return fs::path(env);
  if (const auto dir = own_executable_dir()) {
    const fs::path candidate = *dir / "ffmpeg";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && !ec) return candidate;
  }
  return fs::path("ffmpeg");
}

const fs::path& ffmpeg_path() {
  // Never destroyed: proxy and export jobs on detached threads read it until the end.
  static const fs::path& path = *new fs::path(resolve_ffmpeg_path());
  return path;
}

platform::Command ffmpeg_command() {
  platform::Command c;
  c.program = ffmpeg_path().string();
  c.stdin_mode = platform::Stdio::Null;
  c.arguments({"-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  return c;
}

std::string ArgumentError::message() const {
  return fmt::format("argument {} for the ffmpeg program holds a NUL byte", index);
}

std::expected<platform::Command, ArgumentError> ffmpeg_command(std::span<const std::string> arguments) {
  platform::Command c = ffmpeg_command();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].find('\0') != std::string::npos) return std::unexpected(ArgumentError{i});
    c.arg(arguments[i]);
  }
  return c;
}

bool ffmpeg_available() { return AvailabilityCheck::start().wait(); }

int libav_log_level_from_text(std::string_view text) {
  const std::string t = platform::ascii_lower(trim_unicode_space(text));
  static constexpr std::array<std::pair<std::string_view, int>, 9> table{{
      {"panic", AV_LOG_PANIC},
      {"fatal", AV_LOG_FATAL},
      {"error", AV_LOG_ERROR},
      {"warn", AV_LOG_WARNING},
      {"warning", AV_LOG_WARNING},
      {"info", AV_LOG_INFO},
      {"verbose", AV_LOG_VERBOSE},
      {"debug", AV_LOG_DEBUG},
      {"trace", AV_LOG_TRACE},
  }};
  for (const auto& [name, level] : table)
    if (t == name) return level;
  return AV_LOG_QUIET;
}

[[nodiscard]] std::expected<void, LibavError> libav_ready() {
  // The libraries in use need nothing registered; the only set-up is the log level,
  // and it can not fail, so the stored outcome is always success.
  static const std::expected<void, LibavError> outcome = [] {
    const char* env = std::getenv("QUARN_LIBAV_LOG");
    const std::string text = env ? utf8_lossy(env) : std::string();
    av_log_set_level(libav_log_level_from_text(text));
    return std::expected<void, LibavError>{};
  }();
  return outcome;
}

std::string read_ffmpeg_stderr(platform::Fd pipe, std::size_t limit) {
  std::string kept;
  std::uint64_t discarded = 0;
  std::array<std::byte, 8192> buf;
  for (;;) {
    const auto n = platform::read_some(pipe, buf);  // retries EINTR itself
    if (n <= 0) break;                              // end of input, or a failure read as one
    const auto got = static_cast<std::size_t>(n);
    const std::size_t room = limit > kept.size() ? limit - kept.size() : 0;
    const std::size_t take = got < room ? got : room;
    kept.append(reinterpret_cast<const char*>(buf.data()), take);
    discarded += got - take;
  }
  pipe.reset();
  std::string text = utf8_lossy(kept);
  if (discarded != 0) text += fmt::format("\n[{} further bytes of output discarded]", discarded);
  return text;
}

[[nodiscard]] std::expected<std::future<std::string>, StderrReaderError> spawn_ffmpeg_stderr_reader(platform::Fd pipe) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  auto fd = std::make_shared<platform::Fd>(std::move(pipe));
  auto thread = log::spawn("ffmpeg-stderr", [promise, fd] {
    try {
      promise->set_value(read_ffmpeg_stderr(std::move(*fd), kStderrLimit));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!thread) return std::unexpected(StderrReaderError{"failed to spawn the ffmpeg stderr reader"});
  thread->detach();  // the future is the hand-over; a dropped one lets the reader finish alone
  return future;
}

namespace {

// "Could not write header for output file #0 (incorrect codec parameters ?): No space
// left on device" gives its reason after the last ": "; "Error initializing output
// stream 0:1 -- " and "Conversion failed!" give none.
bool names_reason(std::string_view line) {
  const auto colon = line.rfind(": ");
  return colon != std::string_view::npos && line.find_first_not_of(" \t", colon + 2) != std::string_view::npos;
}

}  // namespace

std::string last_error_line(std::string_view text) {
  // ffmpeg ends a failure with lines that only say that it failed; the reason is on
  // a line before them.
  std::optional<std::string_view> last;
  while (!text.empty()) {
    const auto end = text.find_last_not_of("\r\n");
    if (end == std::string_view::npos) break;
    text = text.substr(0, end + 1);
    const auto start = text.find_last_of('\n');
    std::string_view line = text.substr(start == std::string_view::npos ? 0 : start + 1);
    text = text.substr(0, start == std::string_view::npos ? 0 : start);
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (line.starts_with("Last message repeated") || (line.starts_with("[") && line.ends_with("discarded]"))) continue;
    if (names_reason(line)) return std::string(line);
    if (!last) last = line;
  }
  return last ? std::string(*last) : std::string();
}

std::string describe_exit(const platform::ExitStatus& status) {
  if (status.signal != 0) return fmt::format("killed by signal {}", status.signal);
  return fmt::format("exit code {}", status.code);
}

}  // namespace quarn::ffmpeg
