#pragma once
// Media the tests make with the real ffmpeg program (found on PATH), started as an
// argument vector: no shell, so no quoting of paths.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/platform/process.hpp"

namespace quarn::test {

struct MediaError {
  std::string text;
  [[nodiscard]] const std::string& message() const noexcept { return text; }
};

struct FfmpegOutput {
  platform::ExitStatus status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `ffmpeg ARGS` as given and keeps both of its outputs, whatever its exit.
[[nodiscard]] std::expected<FfmpegOutput, MediaError> run_ffmpeg(const std::vector<std::string>& args);

// Runs `ffmpeg -nostdin -hide_banner -loglevel error -y ARGS` (the output file is
// among ARGS, usually last). A failed run's error holds what ffmpeg printed. Within a
// run of scripts/test.sh, a file made from generated sources alone is made once and
// copied for later calls with the same arguments (see media.cpp).
[[nodiscard]] std::expected<void, MediaError> make_media(const std::vector<std::string>& args);

// PNG files of 8-bit RGB, `side` x `side`, that ffmpeg would take long to make or
// cannot make at all, written by python3: one of the colour #1E90C8 throughout, and
// one whose header claims that size over a body of a single filter byte.
[[nodiscard]] bool write_plain_png(const std::filesystem::path& path, std::uint32_t side);
[[nodiscard]] bool write_claiming_png(const std::filesystem::path& path, std::uint32_t side);

// Arguments written as one line, split at spaces. There is no quoting: for argument
// lists whose arguments hold no space.
[[nodiscard]] std::vector<std::string> split_args(std::string_view line);

}  // namespace quarn::test
