/*
 * Wraps 16-bit samples, held in an owned vector or a mapped file, behind one pointer and sample
 * count.
 */
#include "quarn/audio/buffer.hpp"

#include <algorithm>

namespace quarn::audio {

AudioBuffer AudioBuffer::from_pcm(std::vector<std::int16_t> samples, std::uint64_t channels) {
  AudioBuffer b;
  b.channels_ = channels == 0 ? 1 : channels;
  auto& owned = b.storage_.emplace<std::vector<std::int16_t>>(std::move(samples));
  // Taken from the stored vector, after the move, so the pointer refers to the storage the buffer
  // keeps.
  b.data_ = owned.data();
  b.count_ = owned.size();
  return b;
}

AudioBuffer AudioBuffer::from_map(platform::MappedFile map, std::uint64_t byte_len, std::uint64_t channels) {
  AudioBuffer b;
  b.channels_ = channels == 0 ? 1 : channels;
  auto& mapped = b.storage_.emplace<platform::MappedFile>(std::move(map));
  // Limited to what is mapped and rounded down to whole samples: byte_len 7 on a 10-byte map gives
  // 6 bytes, 3 samples.
  const std::uint64_t usable = std::min<std::uint64_t>(byte_len, mapped.size()) & ~std::uint64_t{1};
  // A map starts on a page boundary, so the view is 2-byte aligned.
  b.data_ = reinterpret_cast<const std::int16_t*>(mapped.bytes().data());
  b.count_ = static_cast<std::size_t>(usable / 2);
  return b;
}

void AudioBuffer::release_samples(std::size_t first, std::size_t count) const noexcept {
  // Owned vectors are left alone, and first < count_ keeps count_ - first from wrapping.
  if (const auto* map = std::get_if<platform::MappedFile>(&storage_); map && first < count_)
    map->release(first * sizeof(std::int16_t), std::min(count, count_ - first) * sizeof(std::int16_t));
}

}  // namespace quarn::audio
