#pragma once
// Decoded sound at 48,000 Hz: interleaved signed 16-bit samples, immutable once made
// and shared by reference counting. Imported sources are mapped from their PCM cache
// file rather than read into memory; only packaged sounds own their samples.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "quarn/platform/mapped_file.hpp"

namespace quarn::audio {

class AudioBuffer {
 public:
  // Takes the samples; a channel count of 0 is taken as mono. A trailing partial
  // frame is kept but never played.
  static AudioBuffer from_pcm(std::vector<std::int16_t> samples, std::uint64_t channels);
  // Views the first byte_len bytes of a map as samples; byte_len must be even and
  // within the map (read_pcm_file in pcm_file.hpp guarantees both).
  static AudioBuffer from_map(platform::MappedFile map, std::uint64_t byte_len, std::uint64_t channels);

  [[nodiscard]] std::span<const std::int16_t> samples() const noexcept { return {data_, count_}; }
  [[nodiscard]] std::uint64_t channels() const noexcept { return channels_; }
  [[nodiscard]] std::uint64_t frames() const noexcept { return count_ / channels_; }
  [[nodiscard]] bool is_mapped() const noexcept { return std::holds_alternative<platform::MappedFile>(storage_); }
  // For a mapped buffer read once from start to end: gives back the memory of the
  // samples [first, first + count) already read (see MappedFile::release). The samples
  // stay readable; nothing happens for owned samples.
  void release_samples(std::size_t first, std::size_t count) const noexcept;

 private:
  AudioBuffer() = default;

  std::variant<std::vector<std::int16_t>, platform::MappedFile> storage_;
  const std::int16_t* data_ = nullptr;
  std::size_t count_ = 0;
  std::uint64_t channels_ = 1;
};

using SharedAudioBuffer = std::shared_ptr<const AudioBuffer>;
// Keyed by media id (sources) or stretch key (stretched renders).
using AudioBufferMap = std::unordered_map<std::string, SharedAudioBuffer>;

}  // namespace quarn::audio
