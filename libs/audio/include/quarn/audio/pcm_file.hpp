#pragma once
// The PCM cache file pair, the one place its bytes are defined: "{key}.pcm" holds
// interleaved little-endian signed 16-bit samples at 48,000 Hz, mono or stereo, and
// "{key}.pcm.json" its header record. Builders write "{key}.part-{pid}.pcm" and
// "{key}.part-{pid}.pcm.json" and rename them into place, so a pair on disk is never
// written over. Readers check the body's length against the header before use.

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quarn/audio/buffer.hpp"

namespace quarn::audio {

struct PcmFileNames {
  std::string samples;  // "{key}.pcm"
  std::string header;   // "{key}.pcm.json"
};

[[nodiscard]] PcmFileNames pcm_file_names(std::string_view key);
// The names a builder in process `pid` writes before publishing the pair.
[[nodiscard]] PcmFileNames pcm_part_file_names(std::string_view key, long pid);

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

struct PcmCacheError {
  enum class Kind { Io, LengthMismatch, Header };
  Kind kind = Kind::Io;
  std::string detail{};                        // Io: the operating system's text; Header: the reading error's
  std::string_view action = "open PCM cache";  // Io: what could not be done
  std::uint64_t expected = 0;                  // LengthMismatch: bytes
  std::uint64_t actual = 0;

  [[nodiscard]] std::string message() const;
};

[[nodiscard]] std::string error_to_string(const PcmCacheError& error);

[[nodiscard]] std::expected<PcmCacheHeader, PcmCacheError> read_pcm_header_file(const std::filesystem::path& path);
// Writes and flushes the header to disk (a part file: the caller renames it).
[[nodiscard]] std::expected<void, PcmCacheError> write_pcm_header_file(const PcmCacheHeader& header,
                                                                       const std::filesystem::path& path);

// Maps a PCM cache body whose header the caller has already checked. The file must be
// exactly expected_samples × 2 bytes long.
[[nodiscard]] std::expected<AudioBuffer, PcmCacheError> read_pcm_file(const std::filesystem::path& path,
                                                                      std::uint64_t expected_samples,
                                                                      std::uint64_t channels);

// Writes a body part file through a 1 MiB buffer; `finish` puts it on disk before
// the caller's rename publishes it, or a power loss leaves a short pair.
class PcmSampleWriter {
 public:
  [[nodiscard]] static std::expected<PcmSampleWriter, PcmCacheError> create(const std::filesystem::path& path);
  PcmSampleWriter(PcmSampleWriter&& other) noexcept;
  PcmSampleWriter& operator=(PcmSampleWriter&&) = delete;
  PcmSampleWriter(const PcmSampleWriter&) = delete;
  PcmSampleWriter& operator=(const PcmSampleWriter&) = delete;
  ~PcmSampleWriter();

  [[nodiscard]] std::expected<void, PcmCacheError> write(std::span<const std::int16_t> samples);
  [[nodiscard]] std::expected<void, PcmCacheError> finish();

 private:
  PcmSampleWriter(std::FILE* file, std::unique_ptr<char[]> buffer) noexcept;
  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;  // the stream's buffer; outlives it
};

}  // namespace quarn::audio
