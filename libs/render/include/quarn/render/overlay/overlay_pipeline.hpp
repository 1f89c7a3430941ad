#pragma once
// The pipeline that draws one straight-alpha bitmap as a placed, cropped, tinted and
// turned quad over the compositor's target: art, stills, their drop shadows and the
// caption plate. It keeps a texture per bitmap key, all dropped at once when their
// pixels would pass 64 MiB, and owns the text pipeline titles and captions draw with.
// One per compositor, used on its thread only.

#include <cstdint>
#include <expected>
#include <unordered_map>

#include <quarn/gpu/gpu.hpp>
#include <quarn/render/compose/overlay.hpp>
#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/gpu_context.hpp>
#include <quarn/render/render_error.hpp>
#include <quarn/render/text/text_pipeline.hpp>

namespace quarn::render {

class OverlayPipeline {
 public:
  static constexpr std::uint64_t kTextureBudget = 64ull << 20;

  struct CachedTexture {
    gpu::BindGroup bind_group;
    gpu::Texture texture;
  };

  // Reports no error of its own; GPU object failures go to the device's handler.
  // The text pipeline's shader is compiled when this one's is.
  [[nodiscard]] static std::expected<OverlayPipeline, RenderError> create(const GpuContext& gpu,
                                                                          PipelineBuild build = PipelineBuild::now);
  // Compiles the shaders of a deferred pipeline and its text pipeline; nothing when
  // they are compiled.
  void prepare(const GpuContext& gpu);

  // Draws `bitmap` over `target` with `uniforms`, loading what the target holds. A
  // bitmap without pixels draws nothing and is not cached.
  void draw(const GpuContext& gpu, const gpu::TextureView& target, const OverlayBitmap& bitmap,
            const OverlayUniforms& uniforms);
  void draw(const GpuContext& gpu, FrameRenderer& renderer, const OverlayBitmap& bitmap,
            const OverlayUniforms& uniforms) {
    draw(gpu, renderer.target_view, bitmap, uniforms);
  }

  gpu::Buffer uniform_buffer;
  std::unordered_map<std::uint64_t, CachedTexture> textures;
  std::uint64_t cached_bytes = 0;
  gpu::RenderPipeline pipeline;
  gpu::BindGroupLayout bind_group_layout;
  gpu::Sampler sampler;
  TextPipeline text;
  // Textures made so far; a cached bitmap's draw leaves it alone.
  std::uint64_t uploads = 0;
};

// The overlay shader's GLSL text.
extern const char* const kOverlayShaderSource;

}  // namespace quarn::render
