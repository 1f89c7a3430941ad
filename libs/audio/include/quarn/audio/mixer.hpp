#pragma once
// The segment mixer: reads buffers at a segment's speed with linear interpolation,
// applies gain, gain curve and fades, and maps the buffer's channels onto the
// output. Adds into interleaved float blocks; never allocates.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quarn/audio/buffer.hpp"
#include "quarn/audio/mix_segment.hpp"

namespace quarn::audio {

struct Mixer {
  // Adds the segments' sound for the frames starting at position into out[0..n).
  // With envelope off, gain, gain curve and fades are left out.
  static void render_segments(std::span<const MixSegment> segments, const AudioBufferMap& buffers,
                              std::uint64_t position, float* out, std::size_t n, std::size_t channels,
                              bool envelope) noexcept;

  // Clears the block, then mixes the segments with their envelopes.
  static void render_block(std::span<const MixSegment> segments, const AudioBufferMap& buffers, std::uint64_t position,
                           float* out, std::size_t n, std::size_t channels) noexcept;
};

// The envelope of a segment at u frames into it, gain included.
[[nodiscard]] float segment_envelope(const MixSegment& s, std::uint64_t u) noexcept;
// segment_envelope for the n frames from u0 on, into gains[0..n).
void segment_envelope_run(const MixSegment& s, std::uint64_t u0, std::size_t n, float* gains) noexcept;
// The frames a mixer works out envelopes for in one go: the size of its gains buffer.
inline constexpr std::size_t kEnvelopeFrames = 256;

}  // namespace quarn::audio
