#pragma once
// Uploaded Y, U and V textures of the most recent pictures, keyed by frame id, with a
// pool of spare sets keyed by plane size so that playback reuses textures.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <quarn/gpu/gpu.hpp>
#include <quarn/render/gpu_context.hpp>
#include <quarn/video/frame.hpp>

namespace quarn::render {

class FrameRenderer;

// One uploaded picture; the four sizes are its reuse key.
struct PlaneTextures {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t chroma_width = 0;
  std::uint32_t chroma_height = 0;
  gpu::BindGroup bind_group;
  gpu::Texture y_texture;
  gpu::Texture u_texture;
  gpu::Texture v_texture;
};

class PlaneCache {
 public:
  static constexpr std::size_t kMaxEntries = 8;
  static constexpr std::size_t kMaxPooled = 8;

  struct Entry {
    std::uint64_t frame_id = 0;
    PlaneTextures textures;
  };

  // The bind group of `frame`, uploading its planes on a miss.
  gpu::BindGroup bind_group_for(const FrameRenderer& renderer, const GpuContext& gpu, const video::DecodedFrame& frame);

  std::vector<Entry> entries;       // most recently used last
  std::vector<PlaneTextures> pool;  // sets no entry uses any more
};

}  // namespace quarn::render
