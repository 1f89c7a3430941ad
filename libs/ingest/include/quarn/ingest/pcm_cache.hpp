#pragma once
// A source's sound in the one form the rest of the program works on: interleaved
// 16-bit samples at 48,000 Hz, mono or stereo, kept in the cache as "{key}.pcm"
// with a JSON header "{key}.pcm.json" and reused through a memory map.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/pcm_file.hpp"
#include "quarn/ingest/cache_key.hpp"

namespace quarn::ingest {

// The pair's format lives with its reader in the audio library.
using audio::PcmCacheHeader;

struct AudioDecodeError {
  enum class Kind { Io, Decode, Json, NoAudioTrack } kind = Kind::Io;
  std::string detail;  // the carried error's text, or the path for NoAudioTrack

  struct Cause {
    std::string detail;
    [[nodiscard]] std::string message() const { return detail; }
  };

  // "I/O error: {}", "FFmpeg decode error: {}", "JSON error: {}",
  // "No audio track found in file: {}".
  [[nodiscard]] std::string message() const;
  // The carried error, for the failure log's "caused by" lines.
  [[nodiscard]] std::optional<Cause> cause() const;
};

struct PcmCacheLoadError {
  // UnexpectedFormat: the decoder made something the pair cannot hold (nothing
  // decoded, say). Publish: the rename into place failed.
  enum class Kind { CacheKey, Decode, UnexpectedFormat, Publish, Cache };
  Kind kind = Kind::Decode;
  CacheKeyError key{};            // CacheKey
  AudioDecodeError decode{};      // Decode
  std::uint32_t sample_rate = 0;  // UnexpectedFormat
  std::uint32_t channels = 0;
  std::error_code code{};        // Publish
  audio::PcmCacheError cache{};  // Cache

  // The text shown to people: "Audio decode failed: {}" for a decode failure, the
  // carried error's text otherwise.
  [[nodiscard]] std::string message() const;
};

// Reuses a valid pair in the cache root, else decodes the source and publishes a new
// pair. Decode failures are also logged.
[[nodiscard]] std::expected<audio::AudioBuffer, PcmCacheLoadError> load_or_build_pcm_cache(
    const std::filesystem::path& source);
[[nodiscard]] std::expected<audio::AudioBuffer, PcmCacheLoadError> load_or_build_pcm_cache(
    const std::filesystem::path& source, const std::filesystem::path& cache_root);

// Hands a source's cached samples (the pair built when missing) to `piece` in order,
// in pieces of whole frames, for a reader that goes through them once: the samples
// are read from the file, never mapped or copied whole. Returns the pair's header.
// `header` is the pair's, the same for every piece.
using PcmPieceFn = std::function<void(std::span<const std::int16_t> samples, const PcmCacheHeader& header)>;
[[nodiscard]] std::expected<PcmCacheHeader, PcmCacheLoadError> read_pcm_cache_in_pieces(
    const std::filesystem::path& source, const std::filesystem::path& cache_root, const PcmPieceFn& piece);

// Decodes the source's first audio track into the two part files.
[[nodiscard]] std::expected<PcmCacheHeader, AudioDecodeError> build_pcm_cache(const std::filesystem::path& source,
                                                                              const std::filesystem::path& part_samples,
                                                                              const std::filesystem::path& part_header);

struct DecodedAudio {
  std::vector<std::int16_t> samples;
  PcmCacheHeader header;
};

// Audio held in memory (built-in sounds); the hint is an extension without its dot.
[[nodiscard]] std::expected<DecodedAudio, AudioDecodeError> decode_audio_bytes(std::span<const std::byte> bytes,
                                                                               std::string_view extension_hint);

}  // namespace quarn::ingest
