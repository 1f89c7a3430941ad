#pragma once
// The sound effects the program carries: 48,000 Hz 16-bit FLAC files synthesised
// at build time by scripts/make-sounds.py and compiled in.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "quarn/audio/buffer.hpp"
#include "quarn/core/value/time.hpp"

namespace quarn::ingest {

struct PackagedSound {
  std::string_view id;
  std::string_view name;
  std::string_view category;
  std::span<const std::byte> data;  // a complete FLAC file
};

// All rows, in lookup order.
[[nodiscard]] std::span<const PackagedSound> packaged_sounds();
// Exact, case-sensitive match of the id.
[[nodiscard]] std::optional<PackagedSound> packaged_sound_lookup(std::string_view id);
// frames / 48000 reduced; 0/1 for a buffer shorter than one frame.
[[nodiscard]] core::Time buffer_duration(const audio::AudioBuffer& buffer);

}  // namespace quarn::ingest
