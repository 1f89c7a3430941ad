#include "quarn/testing/media.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <poll.h>

namespace quarn::test {

namespace {

std::unexpected<MediaError> fail(std::string text) { return std::unexpected(MediaError{std::move(text)}); }

std::string command_line(const std::vector<std::string>& args) {
  std::string line = "ffmpeg";
  for (const auto& a : args) line += " " + a;
  return line;
}

}  // namespace

std::expected<FfmpegOutput, MediaError> run_ffmpeg(const std::vector<std::string>& args) {
  platform::Command command{.program = "ffmpeg", .args = args};
  command.stdout_mode = platform::Stdio::Pipe;
  command.stderr_mode = platform::Stdio::Pipe;
  auto child = platform::spawn(command);
  if (!child) return fail("cannot start ffmpeg: " + child.error().message());

  // Both pipes at once: a child blocked on a full standard error never ends its output.
  FfmpegOutput result;
  platform::Fd* pipes[2] = {&child->stdout_pipe(), &child->stderr_pipe()};
  std::string* sinks[2] = {&result.out, &result.err};
  std::array<std::byte, 8192> buf{};
  while (pipes[0]->valid() || pipes[1]->valid()) {
    pollfd fds[2];
    for (int i = 0; i < 2; ++i) fds[i] = {pipes[i]->valid() ? pipes[i]->get() : -1, POLLIN, 0};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("cannot wait for ffmpeg's output: ") + std::strerror(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const auto n = platform::read_some(*pipes[i], buf);
      if (n <= 0) {
        pipes[i]->reset();
      } else {
        sinks[i]->append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
      }
    }
  }
  auto status = child->wait();
  if (!status) return fail("cannot wait for ffmpeg: " + status.error().message());
  result.status = *status;
  return result;
}

std::expected<void, MediaError> make_media(const std::vector<std::string>& args) {
  std::vector<std::string> full{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  auto run = run_ffmpeg(full);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) {
    const std::string how = run->status.signal != 0 ? "was killed by signal " + std::to_string(run->status.signal)
                                                    : "exited with " + std::to_string(run->status.code);
    return fail(command_line(full) + " " + how + ": " + run->err);
  }
  return {};
}

std::vector<std::string> split_args(std::string_view line) {
  std::vector<std::string> args;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const auto start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const auto end = std::min(line.find(' ', start), line.size());
    args.emplace_back(line.substr(start, end - start));
    pos = end;
  }
  return args;
}

}  // namespace quarn::test
