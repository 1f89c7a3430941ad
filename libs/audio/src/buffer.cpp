#include "quarn/audio/buffer.hpp"

#include <bit>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace quarn::audio {

static_assert(std::endian::native == std::endian::little, "PCM cache files are little-endian");

AudioBuffer AudioBuffer::from_pcm(std::vector<std::int16_t> samples, std::uint64_t channels) {
  AudioBuffer b;
  b.channels_ = channels == 0 ? 1 : channels;
  auto& owned = b.storage_.emplace<std::vector<std::int16_t>>(std::move(samples));
  b.data_ = owned.data();
  b.count_ = owned.size();
  return b;
}

AudioBuffer AudioBuffer::from_map(platform::MappedFile map, std::uint64_t byte_len, std::uint64_t channels) {
  AudioBuffer b;
  b.channels_ = channels == 0 ? 1 : channels;
  auto& mapped = b.storage_.emplace<platform::MappedFile>(std::move(map));
  const std::uint64_t usable = std::min<std::uint64_t>(byte_len, mapped.size()) & ~std::uint64_t{1};
  // A map starts on a page boundary, so the view is 2-byte aligned.
  b.data_ = reinterpret_cast<const std::int16_t*>(mapped.bytes().data());
  b.count_ = static_cast<std::size_t>(usable / 2);
  return b;
}

std::string PcmCacheError::message() const {
  if (const auto* io = std::get_if<Io>(&detail)) return fmt::format("could not open PCM cache: {}", io->message);
  const auto& m = std::get<LengthMismatch>(detail);
  return fmt::format("PCM cache is {} bytes, its header says {}", m.actual, m.expected);
}

std::string error_to_string(const PcmCacheError& error) { return error.message(); }

std::expected<AudioBuffer, PcmCacheError> read_pcm_file(const std::filesystem::path& path,
                                                       std::uint64_t expected_samples, std::uint64_t channels) {
  std::error_code ec;
  const std::uintmax_t actual = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(PcmCacheError{PcmCacheError::Io{ec.message()}});
  // A header claiming more than 2^63 samples cannot match any file; saturate the
  // byte count rather than let it wrap into a plausible size.
  const std::uint64_t expected_bytes = expected_samples > std::numeric_limits<std::uint64_t>::max() / 2
                                           ? std::numeric_limits<std::uint64_t>::max()
                                           : expected_samples * 2;
  if (actual != expected_bytes) {
    return std::unexpected(PcmCacheError{PcmCacheError::LengthMismatch{expected_bytes, actual}});
  }
  auto map = platform::MappedFile::open(path);
  if (!map) return std::unexpected(PcmCacheError{PcmCacheError::Io{map.error().message}});
  // The file may have changed between the two looks; only what was mapped is used.
  return AudioBuffer::from_map(std::move(*map), expected_bytes, channels);
}

}  // namespace quarn::audio
