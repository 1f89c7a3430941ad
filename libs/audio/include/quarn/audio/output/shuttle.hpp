#pragma once
// Scrub sound: while the playhead is dragged, the audio around it is cut into
// 1024-frame grains, each placed where the playhead will be when it is heard,
// aligned to the previous grain by waveform similarity and cross-faded in, so the
// clips play at the drag's speed without changing pitch.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quarn/audio/buffer.hpp"

namespace quarn::audio {

struct OutputShared;

inline constexpr std::size_t kShuttleGrainFrames = 1024;
inline constexpr std::size_t kShuttleHalfWidth = 480;
inline constexpr std::size_t kShuttleSearchFrames = kShuttleGrainFrames + 2 * kShuttleHalfWidth;
inline constexpr double kShuttleDriftLimit = 12000.0;

struct ShuttleRenderer {
  std::vector<float> pending;  // fewer than 1024 frames after each render
  std::vector<float> continuation;
  std::vector<float> search;
  std::uint64_t read_pos = 0;  // where the material of the last grain began
  bool active = false;

  // Sized for blocks of up to max_block_frames, so that rendering never allocates.
  void reserve(std::size_t channels, std::size_t max_block_frames);
  // Re-anchors on the shared anchor.
  void activate(const OutputShared& shared) noexcept;
  // Fills block[0..n) for channels c, latency in frames as the callback measured it.
  void render(const OutputShared& shared, const AudioBufferMap& buffers, float* block, std::size_t n, std::size_t c,
              std::uint64_t latency);
};

}  // namespace quarn::audio
