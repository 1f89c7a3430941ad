#pragma once
// A source's sound in the one form the rest of the program works on: interleaved
// 16-bit samples at 48,000 Hz, mono or stereo, kept in the cache as "{key}.pcm"
// with a JSON header "{key}.pcm.json" and reused through a memory map.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/audio/buffer.hpp"

namespace quarn::ingest {

struct PcmCacheHeader {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 1;
  std::uint64_t total_frames = 0;
  std::uint64_t total_samples = 0;
  std::uint64_t byte_size = 0;

  // A channel count of 0 becomes 1; the sample and byte counts follow from the frames.
  static PcmCacheHeader create(std::uint32_t sample_rate, std::uint32_t channels, std::uint64_t frames);
  // Pretty JSON, keys in field order, no final newline.
  [[nodiscard]] std::string to_json() const;

  friend bool operator==(const PcmCacheHeader&, const PcmCacheHeader&) = default;
};

struct AudioDecodeError {
  enum class Kind { Io, Decode, Json, NoAudioTrack } kind = Kind::Io;
  std::string detail;  // the carried error's text, or the path for NoAudioTrack

  struct Cause {
    std::string text;
    [[nodiscard]] const std::string& message() const noexcept { return text; }
  };

  // "I/O error: {}", "FFmpeg decode error: {}", "JSON error: {}",
  // "No audio track found in file: {}".
  [[nodiscard]] std::string message() const;
  // The carried error, for the failure log's "caused by" lines.
  [[nodiscard]] std::optional<Cause> cause() const;
};

std::expected<PcmCacheHeader, AudioDecodeError> read_pcm_header_file(const std::filesystem::path& path);
std::expected<void, AudioDecodeError> write_pcm_header_file(const PcmCacheHeader& header,
                                                            const std::filesystem::path& path);

// Reuses a valid pair in the cache root, else decodes the source and publishes a new
// pair. Failures come back as the text shown to people (also logged).
std::expected<audio::AudioBuffer, std::string> load_or_build_pcm_cache(const std::filesystem::path& source);
std::expected<audio::AudioBuffer, std::string> load_or_build_pcm_cache(const std::filesystem::path& source,
                                                              const std::filesystem::path& cache_root);

// Decodes the source's first audio track into the two part files.
std::expected<PcmCacheHeader, AudioDecodeError> build_pcm_cache(const std::filesystem::path& source,
                                                                const std::filesystem::path& part_samples,
                                                                const std::filesystem::path& part_header);

struct DecodedAudio {
  std::vector<std::int16_t> samples;
  PcmCacheHeader header;
};

// Audio held in memory (built-in sounds); the hint is an extension without its dot.
std::expected<DecodedAudio, AudioDecodeError> decode_audio_bytes(std::span<const std::byte> bytes,
                                                                 std::string_view extension_hint);

}  // namespace quarn::ingest
