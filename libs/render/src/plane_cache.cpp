// The plane cache: most recent pictures by frame id, spare sets by plane size.
#include <algorithm>
#include <span>

#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/plane_cache.hpp>

namespace quarn::render {
namespace {

// Makes a one-byte-per-texel texture for a single plane. CopyDst lets upload write the pixels, and
// TextureBinding lets the bind group hand them to the shader.
gpu::Texture plane_texture(const gpu::Device& device, std::uint32_t w, std::uint32_t h) {
  return device.create_texture({"",
                                {w, h, 1},
                                1,
                                1,
                                gpu::TextureFormat::R8Unorm,
                                gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
}

// Here stride is the source's bytes per row and may exceed w. Only w texels of each row reach the
// texture, so padding at the row ends is left out.
void upload(const GpuContext& gpu, const gpu::Texture& texture, const video::Plane& plane, std::uint32_t stride,
            std::uint32_t w, std::uint32_t h) {
  gpu.queue.write_texture({&texture, 0, {0, 0, 0}}, std::as_bytes(std::span(plane.data(), plane.size())),
                          {0, stride, h}, {w, h, 1});
}

}  // namespace

gpu::BindGroup PlaneCache::bind_group_for(const FrameRenderer& renderer, const GpuContext& gpu,
                                          const video::DecodedFrame& frame) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].frame_id != frame.id) continue;
    // The hit trades places with the last entry; the others keep their order.
    if (i + 1 != entries.size()) std::swap(entries[i], entries.back());
    // A hit returns without an upload, so a frame id has to keep standing for the same pixels.
    return entries.back().textures.bind_group;
  }

  // Room is made before the pool is searched, so when all pictures share one size a miss can reuse
  // the set evicted just here. With a full pool the evicted set is destroyed at the end of this
  // block.
  if (entries.size() >= kMaxEntries) {
    PlaneTextures evicted = std::move(entries.front().textures);
    entries.erase(entries.begin());
    if (pool.size() < kMaxPooled) pool.push_back(std::move(evicted));
  }

  PlaneTextures set;
  // Textures have a fixed size, so both luma and chroma must match. A spare 1920x1080 set with
  // 960x540 chroma does not serve a 1920x1080 frame with full-size chroma.
  const auto match = std::find_if(pool.begin(), pool.end(), [&](const PlaneTextures& p) {
    return p.width == frame.width && p.height == frame.height && p.chroma_width == frame.chroma_width &&
           p.chroma_height == frame.chroma_height;
  });
  if (match != pool.end()) {
    // A pooled set brings its bind group along, still bound to its own textures, so only the
    // pixels need replacing.
    set = std::move(*match);
    pool.erase(match);
  } else {
    set.width = frame.width;
    set.height = frame.height;
    set.chroma_width = frame.chroma_width;
    set.chroma_height = frame.chroma_height;
    set.y_texture = plane_texture(gpu.device, frame.width, frame.height);
    set.u_texture = plane_texture(gpu.device, frame.chroma_width, frame.chroma_height);
    set.v_texture = plane_texture(gpu.device, frame.chroma_width, frame.chroma_height);
    const gpu::TextureView y = set.y_texture.create_view();
    const gpu::TextureView u = set.u_texture.create_view();
    const gpu::TextureView v = set.v_texture.create_view();
    // The group also binds this renderer's layout, sampler and uniform buffer and is reused from
    // then on, so one cache belongs with one renderer.
    set.bind_group =
        gpu.device.create_bind_group({"yuv_bind_group",
                                      &renderer.bind_group_layout,
                                      {{0, &y},
                                       {1, &u},
                                       {2, &v},
                                       {3, &renderer.sampler},
                                       {4, gpu::BufferBinding{&renderer.uniform_buffer, 0, std::nullopt}}}});
  }

  // Runs for new and pooled sets alike, because a pooled set still holds another frame's pixels.
  upload(gpu, set.y_texture, frame.y, frame.y_stride, frame.width, frame.height);
  upload(gpu, set.u_texture, frame.u, frame.chroma_stride, frame.chroma_width, frame.chroma_height);
  upload(gpu, set.v_texture, frame.v, frame.chroma_stride, frame.chroma_width, frame.chroma_height);
  // The set is moved from here, so the result is read back from the new last entry.
  entries.push_back({frame.id, std::move(set)});
  return entries.back().textures.bind_group;
}

}  // namespace quarn::render
