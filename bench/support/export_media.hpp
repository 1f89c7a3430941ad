#pragma once
// What the export benchmarks share: a scratch folder removed at exit, the 1080p30
// source both measure, and its sound decoded by ffmpeg for the mixdown.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <fmt/core.h>

#include "quarn/audio/buffer.hpp"
#include "quarn/testing/media.hpp"

namespace quarn::bench {

// Removed when the program ends, with the sources and the outputs in it.
struct BenchDir {
  std::filesystem::path path;
  explicit BenchDir(const std::string& prefix)
      : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline bool make_source(const std::filesystem::path& file, int seconds) {
  auto made = test::make_media(test::split_args(
      fmt::format("-f lavfi -i testsrc2=s=1920x1080:r=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t {} "
                  "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -pix_fmt yuv420p -c:v libx264 "
                  "-preset veryfast -crf 18 -g 30 -c:a aac -ac 2 {}",
                  seconds, file.string())));
  if (!made) std::fprintf(stderr, "ffmpeg could not make the source: %s\n", made.error().message().c_str());
  return made.has_value();
}

inline audio::SharedAudioBuffer decode_sound(const std::filesystem::path& source) {
  const std::filesystem::path raw = source.string() + ".s16";
  if (!test::make_media({"-i", source.string(), "-vn", "-ac", "2", "-ar", "48000", "-f", "s16le", raw.string()}))
    return nullptr;
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return std::make_shared<const audio::AudioBuffer>(audio::AudioBuffer::from_pcm(std::move(pcm), 2));
}

}  // namespace quarn::bench
