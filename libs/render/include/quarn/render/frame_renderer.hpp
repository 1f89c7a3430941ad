#pragma once
// The GPU compositor of one output size: an RGBA render target, the YUV to RGB
// pipeline that draws a decoded picture onto it as a cropped, placed and rotated
// quad, and the plane cache of the most recent uploaded pictures.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>

#include <quarn/gpu/gpu.hpp>
#include <quarn/render/gpu_context.hpp>
#include <quarn/render/plane_cache.hpp>
#include <quarn/render/render_error.hpp>
#include <quarn/video/frame.hpp>

namespace quarn::render {

// The uniform record of the video shader and the effect composite, byte for byte
// the shader's std140 block `RenderUniforms`.
struct RenderUniforms {
  float crop_min[2] = {0.0f, 0.0f};
  float crop_max[2] = {1.0f, 1.0f};
  float full_range = 0.0f;     // 1 full (JPEG), 0 limited (TV)
  float matrix = 0.0f;         // 0 BT.601, 1 BT.709, 2 BT.2020
  float opacity = 1.0f;        // clamped to 0..1 in the shader
  float chroma_siting = 0.0f;  // 0 left-sited, 1 centred
  float src_dims[2] = {0.0f, 0.0f};
  float quad_origin[2] = {0.0f, 0.0f};  // target space, y down
  float quad_size[2] = {1.0f, 1.0f};
  float rotation = 0.0f;  // degrees counter-clockwise on screen
  float target_aspect = 1.0f;

  std::array<std::byte, 64> bytes() const noexcept {
    static_assert(std::endian::native == std::endian::little);
    std::array<std::byte, 64> out;
    std::memcpy(out.data(), this, 64);
    return out;
  }
};
static_assert(sizeof(RenderUniforms) == 64);
static_assert(offsetof(RenderUniforms, full_range) == 16);
static_assert(offsetof(RenderUniforms, src_dims) == 32);
static_assert(offsetof(RenderUniforms, rotation) == 56);
static_assert(offsetof(RenderUniforms, target_aspect) == 60);

// Raster-effect pipelines, built by the effects code the first time a frame needs them.
struct FxPipelines;

class FrameRenderer {
 public:
  // InvalidDimensions when width or height is 0; nothing is created then. The target
  // (and any effect layer) has `format`: 8 bits for the preview, half floats where
  // the frame is converted again and every rounding and clip would show (export).
  [[nodiscard]] static std::expected<FrameRenderer, RenderError> create(
      const GpuContext& gpu, std::uint32_t width, std::uint32_t height,
      gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm, PipelineBuild build = PipelineBuild::now);
  // Compiles the video shader of a deferred renderer; nothing when it is compiled.
  void prepare(const GpuContext& gpu);
  // A new target of this size and the same format, keeping the pipeline: compiling the
  // video shader again is most of what making a renderer costs. InvalidDimensions,
  // and nothing changed, when width or height is 0.
  [[nodiscard]] std::expected<void, RenderError> resize(const GpuContext& gpu, std::uint32_t width,
                                                        std::uint32_t height);

  // Draws `frame` onto the target; clears it to opaque black first in the same pass
  // when `clear`, else blends the premultiplied quad over what it holds.
  void draw_frame(const GpuContext& gpu, const video::DecodedFrame& frame, const RenderUniforms& uniforms, bool clear);
  // The same draw onto another view, always clearing it first.
  void draw_frame_into(const GpuContext& gpu, const video::DecodedFrame& frame, const RenderUniforms& uniforms,
                       const gpu::TextureView& view);
  // Clears the target to opaque black with a pass of its own.
  void clear(const GpuContext& gpu);
  // Records and submits the single video draw.
  void yuv_pass(const GpuContext& gpu, const gpu::BindGroup& bind_group, const gpu::TextureView& view, bool clear);

  PlaneCache plane_cache;
  std::shared_ptr<FxPipelines> fx;
  gpu::Texture target;
  gpu::TextureView target_view;
  gpu::RenderPipeline pipeline;
  gpu::BindGroupLayout bind_group_layout;
  gpu::Sampler sampler;
  gpu::Buffer uniform_buffer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

 private:
  void draw(const GpuContext& gpu, const video::DecodedFrame& frame, const RenderUniforms& uniforms,
            const gpu::TextureView& view, bool clear);
};

// The sampler settings every compositor pipeline uses: linear, clamped, one level.
gpu::SamplerDescriptor compositor_sampler_descriptor();

// The layout of a quad drawn from one texture: the texture (0), its filtering sampler
// (1) and the quad's uniform block (2), read by both stages.
gpu::BindGroupLayout textured_quad_layout(const gpu::Device& device, const char* label);

// The video shader's GLSL text, and the same without the clip to 0..1 for float targets.
extern const char* const kYuvShaderSource;
extern const char* const kYuvKeepRangeShaderSource;

}  // namespace quarn::render
