/*
 * Serves the sounds built into the program from a generated table, as a list or by id, and gives
 * an audio buffer's length as an exact fraction of a second.
 */
#include "quarn/ingest/packaged_sounds.hpp"

#include <array>
#include <numeric>

#include "packaged_sound_data.hpp"

namespace quarn::ingest {

namespace {

std::array<PackagedSound, 30> make_rows() {
  std::array<PackagedSound, 30> rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& b = detail::kPackagedSounds[i];
    rows[i] = PackagedSound{b.id, b.name, b.category, {reinterpret_cast<const std::byte*>(b.data), b.size}};
  }
  return rows;
}

}  // namespace

// Built on the first call, with concurrent callers waiting for it; the span stays valid until the
// program exits.
std::span<const PackagedSound> packaged_sounds() {
  static const std::array<PackagedSound, 30> rows = make_rows();
  return rows;
}

std::optional<PackagedSound> packaged_sound_lookup(std::string_view id) {
  for (const PackagedSound& s : packaged_sounds()) {
    if (s.id == id) return s;
  }
  return std::nullopt;
}

core::Time buffer_duration(const audio::AudioBuffer& buffer) {
  if (buffer.samples().size() < buffer.channels()) return core::Time{0, 1};
  const std::uint64_t frames = buffer.frames();
  // Reduces the fraction at 48000 frames a second: 72000 frames share 24000 with it, giving 3/2.
  const std::uint64_t g = std::gcd(frames, std::uint64_t{48000});
  return core::Time{static_cast<std::int64_t>(frames / g), static_cast<std::uint32_t>(48000 / g)};
}

}  // namespace quarn::ingest
