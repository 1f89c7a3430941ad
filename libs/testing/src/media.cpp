#include "quarn/testing/media.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <poll.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace quarn::test {

namespace {

std::unexpected<MediaError> fail(std::string text) { return std::unexpected(MediaError{std::move(text)}); }

namespace fs = std::filesystem;

std::string command_line(const std::vector<std::string>& args) {
  std::string line = "ffmpeg";
  for (const auto& a : args) line += " " + a;
  return line;
}

// Many tests make the same clip from ffmpeg's generated sources, and on a two-core
// machine making them was a large part of the suite. Under scripts/test.sh (which sets
// $QUARN_TEST_TMP for the run) a file made from arguments that read no file is made
// once and copied for every later test that asks for it. Only a single output named
// last, by an absolute path, qualifies: an argument holding '/' may name an input,
// whose content the arguments do not pin. A copy, never a link: tests corrupt and
// truncate their media.
std::optional<fs::path> shared_media_path(const std::vector<std::string>& args) {
  const char* root = std::getenv("QUARN_TEST_TMP");
  if (root == nullptr || *root == '\0' || args.empty()) return std::nullopt;
  const fs::path output = args.back();
  if (!output.is_absolute() || args.back().find('%') != std::string::npos) return std::nullopt;
  std::string key;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i].find('/') != std::string::npos) return std::nullopt;
    key += args[i];
    key += '\x1f';
  }
  key += output.extension().string();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_Digest(key.data(), key.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < size; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0xf];
  }
  return fs::path(root) / "shared-media" / (name + output.extension().string());
}

// Keeps a made file for later tests; a failure only loses the saving.
void share_media(const fs::path& made, const fs::path& shared) {
  std::error_code ec;
  fs::create_directories(shared.parent_path(), ec);
  const fs::path part = shared.string() + ".part-" + std::to_string(::getpid());
  if (!fs::copy_file(made, part, fs::copy_options::overwrite_existing, ec) || ec) {
    fs::remove(part, ec);
    return;
  }
  fs::rename(part, shared, ec);
  if (ec) fs::remove(part, ec);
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
  const auto shared = shared_media_path(args);
  if (shared) {
    std::error_code ec;
    if (fs::copy_file(*shared, args.back(), fs::copy_options::overwrite_existing, ec) && !ec) return {};
  }
  std::vector<std::string> full{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  auto run = run_ffmpeg(full);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) {
    const std::string how = run->status.signal != 0 ? "was killed by signal " + std::to_string(run->status.signal)
                                                    : "exited with " + std::to_string(run->status.code);
    return fail(command_line(full) + " " + how + ": " + run->err);
  }
  if (shared) share_media(args.back(), *shared);
  return {};
}

namespace {

// A plain picture row by row through zlib takes seconds where ffmpeg takes far longer
// at these sizes, and ffmpeg writes no header that its body contradicts.
constexpr const char* kPngScript = R"py(
import sys, zlib, struct
kind, side, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
if kind == "plain":
    z = zlib.compressobj(9)
    parts = [z.compress(b"\x00" + bytes.fromhex("1e90c8") * side)]
    up = b"\x02" + bytes(3 * side)
    for _ in range(side - 1):
        parts.append(z.compress(up))
    parts.append(z.flush())
    body = b"".join(parts)
else:
    body = zlib.compress(b"\x00")
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", body) + chunk(b"IEND", b""))
)py";

bool write_png(const char* kind, const fs::path& path, std::uint32_t side) {
  auto status =
      platform::run({.program = "python3", .args = {"-c", kPngScript, kind, std::to_string(side), path.string()}});
  return status && status->success();
}

}  // namespace

bool write_plain_png(const fs::path& path, std::uint32_t side) { return write_png("plain", path, side); }

bool write_claiming_png(const fs::path& path, std::uint32_t side) { return write_png("claim", path, side); }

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
