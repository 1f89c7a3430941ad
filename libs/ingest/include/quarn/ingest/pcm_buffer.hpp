#pragma once
// A decoded sound as interleaved 16-bit 48,000 Hz samples: either owned, or a
// read-only map of a PCM cache body that stays mapped while any copy lives.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quarn/platform/mapped_file.hpp"

namespace quarn::ingest {

class PcmBuffer {
 public:
  PcmBuffer() = default;
  static PcmBuffer from_pcm(std::vector<std::int16_t> samples, std::uint64_t channels);
  static PcmBuffer mapped(std::shared_ptr<const platform::MappedFile> map, std::uint64_t byte_len,
                          std::uint64_t channels);

  [[nodiscard]] std::span<const std::int16_t> samples() const noexcept;
  [[nodiscard]] std::uint64_t channels() const noexcept { return channels_; }
  [[nodiscard]] std::uint64_t frames() const noexcept { return samples().size() / channels_; }
  [[nodiscard]] bool is_mapped() const noexcept { return map_ != nullptr; }

 private:
  std::shared_ptr<const std::vector<std::int16_t>> owned_;
  std::shared_ptr<const platform::MappedFile> map_;
  std::uint64_t byte_len_ = 0;
  std::uint64_t channels_ = 1;
};

struct PcmCacheError {
  enum class Kind { Io, LengthMismatch } kind = Kind::Io;
  std::string io_message;
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;

  // "could not open PCM cache: {}" or "PCM cache is {} bytes, its header says {}".
  [[nodiscard]] std::string display() const;
};

std::string error_to_string(const PcmCacheError& error);

// Maps the file when its length is exactly expected_samples × 2 bytes.
std::expected<PcmBuffer, PcmCacheError> read_pcm_file(const std::filesystem::path& path,
                                                      std::uint64_t expected_samples, std::uint64_t channels);

}  // namespace quarn::ingest
