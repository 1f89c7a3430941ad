/*
 * Holds 16-bit PCM either in a shared vector or in a memory-mapped cache file and exposes both
 * through one sample view. read_pcm_file compares the file's size with the expected sample count
 * before mapping it, and mapped then records how many bytes of the map count as samples. samples()
 * prefers the map, then the vector, and gives an empty span when neither is set.
 */
#include "quarn/ingest/pcm_buffer.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <fmt/format.h>

namespace quarn::ingest {

static_assert(std::endian::native == std::endian::little, "PCM cache files are little-endian");

PcmBuffer PcmBuffer::from_pcm(std::vector<std::int16_t> samples, std::uint64_t channels) {
  PcmBuffer b;
  b.owned_ = std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
  b.channels_ = channels == 0 ? 1 : channels;
  return b;
}

PcmBuffer PcmBuffer::mapped(std::shared_ptr<const platform::MappedFile> map, std::uint64_t byte_len,
                            std::uint64_t channels) {
  PcmBuffer b;
  b.map_ = std::move(map);
  // An odd trailing byte is cut off, so 7 bytes become 6 and samples() sees three whole samples.
  b.byte_len_ = byte_len & ~std::uint64_t{1};
  b.channels_ = channels == 0 ? 1 : channels;
  return b;
}

std::span<const std::int16_t> PcmBuffer::samples() const noexcept {
  if (map_) {
    // A map starts on a page boundary, so the view is aligned.
    return {reinterpret_cast<const std::int16_t*>(map_->bytes().data()), static_cast<std::size_t>(byte_len_ / 2)};
  }
  if (owned_) return *owned_;
  return {};
}

std::string PcmCacheError::display() const {
  if (kind == Kind::Io) return fmt::format("could not open PCM cache: {}", io_message);
  return fmt::format("PCM cache is {} bytes, its header says {}", actual, expected);
}

std::string error_to_string(const PcmCacheError& error) { return error.display(); }

std::expected<PcmBuffer, PcmCacheError> read_pcm_file(const std::filesystem::path& path,
                                                      std::uint64_t expected_samples, std::uint64_t channels) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(PcmCacheError{PcmCacheError::Kind::Io, std::strerror(errno)});
  const auto actual = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t expected = expected_samples * 2;
  // The doubling above may wrap, so the count itself is checked too: without that, UINT64_MAX / 2
  // + 1 samples would match an empty file.
  if (expected_samples > UINT64_MAX / 2 || actual != expected)
    return std::unexpected(PcmCacheError{PcmCacheError::Kind::LengthMismatch, {}, expected, actual});
  auto map = platform::MappedFile::open(path);
  if (!map) return std::unexpected(PcmCacheError{PcmCacheError::Kind::Io, map.error().message});
  // The file can change size between the stat and the open, so the view is kept within what was
  // really mapped.
  const std::uint64_t len = std::min<std::uint64_t>(map->size(), expected);
  return PcmBuffer::mapped(std::make_shared<const platform::MappedFile>(std::move(*map)), len, channels);
}

}  // namespace quarn::ingest
