#pragma once
// Pitch-preserving time-stretch by overlap-add with waveform-similarity alignment:
// the output is made of 1024-frame blocks, each a raised-cosine cross-fade from the
// natural continuation of the previous block to input near the block's nominal
// position, shifted within ±480 frames to where it best matches that continuation.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quarn::audio {

inline constexpr std::size_t kStretchBlockFrames = 1024;
inline constexpr std::size_t kStretchSearchSpan = 960;
inline constexpr std::size_t kStretchCompareFrames = 512;
// Below this reference energy the continuation counts as silent.
inline constexpr float kStretchSilence = 1.1920929e-7f;

// Exactly channels × out_frames interleaved samples; zeros for an empty input.
[[nodiscard]] std::vector<std::int16_t> time_stretch(std::span<const std::int16_t> input, std::size_t channels,
                                                     std::uint64_t out_frames);

// The even offset (0..span) into `window` whose material best continues
// `reference`, comparing the first channel over at most 512 frames; span / 2 for a
// silent reference. The window holds at least span + min(reference frames, 512)
// frames.
[[nodiscard]] std::size_t wsola_best_offset(std::span<const float> reference, std::span<const float> window,
                                            std::size_t channels, std::size_t span);

// The same search over the first channel alone, already taken out of the blocks:
// ref holds n values, window span + n.
[[nodiscard]] std::size_t best_offset_first_channel(const float* ref, std::size_t n, const float* window,
                                                    std::size_t span);

}  // namespace quarn::audio
