#pragma once
// Raster effects: a clip's cropped picture is drawn into a layer texture at the size
// it covers on the output (at most the crop's source size), each active effect runs
// over it in one or two full-layer passes, and the result is composited where the
// plain video draw would have put it.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <quarn/core/document/effects.hpp>
#include <quarn/core/value/time.hpp>
#include <quarn/gpu/gpu.hpp>
#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/gpu_context.hpp>
#include <quarn/video/frame.hpp>

namespace quarn::render {

// The pass header's uniform block; fields are only ever appended.
struct FxUniforms {
  float p0[4] = {0, 0, 0, 0};
  float p1[4] = {0, 0, 0, 0};
  float texel[2] = {0, 0};
  float pass_index = 0;
  float layer_scale = 1;

  std::array<std::byte, 48> bytes() const noexcept {
    static_assert(std::endian::native == std::endian::little);
    std::array<std::byte, 48> out;
    std::memcpy(out.data(), this, 48);
    return out;
  }
};
static_assert(sizeof(FxUniforms) == 48);
static_assert(offsetof(FxUniforms, texel) == 32);
static_assert(offsetof(FxUniforms, pass_index) == 40);
static_assert(offsetof(FxUniforms, layer_scale) == 44);

struct FxParams {
  std::array<float, 4> p0{0, 0, 0, 0};
  std::array<float, 4> p1{0, 0, 0, 0};
};

// One row of the pass table.
struct FxPassRow {
  std::string_view name;
  std::uint32_t passes;
};
std::span<const FxPassRow> fx_pass_table() noexcept;

// Enabled, a video effect of one of the four raster kinds, and inside its time range.
bool is_active_raster_effect(const core::Effect& effect, core::Time clip_time);
// The active raster effects of a chain, in chain order.
std::vector<const core::Effect*> active_raster_effects(std::span<const core::Effect> effects, core::Time clip_time);
// The first eight registry parameters in registry order; a missing or non-float value
// (or one that is not finite) gives the registry default, an unknown kind all zeros.
FxParams pack_effect_params(const core::Effect& effect, core::Time clip_time);

// The layer size of a crop of a picture: the size its quad covers on the output,
// never more than the crop's source size, at least 1 and at most 8192 on each side.
// The passes scale their pixel-sized parameters by the layer's height, so a layer
// drawn smaller looks the same once composited.
std::array<std::uint32_t, 2> fx_layer_size(const RenderUniforms& uniforms, std::uint32_t picture_width,
                                           std::uint32_t picture_height, std::uint32_t output_width,
                                           std::uint32_t output_height) noexcept;

struct FxLayerTextures {
  std::array<gpu::Texture, 3> textures;
  std::array<gpu::TextureView, 3> views;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
};

struct FxPipelines {
  struct Pass {
    std::string_view name;
    std::uint32_t count = 1;
    gpu::RenderPipeline pipeline;
  };

  static FxPipelines create(const GpuContext& gpu);

  // View of layer texture 0; the three textures are made again when the size or
  // format differs.
  const gpu::TextureView& ensure_targets(const GpuContext& gpu, std::uint32_t width, std::uint32_t height,
                                         gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm);
  // Index 0, 1 or 2 of the layer texture holding the result; 0 without textures.
  std::uint32_t run_passes(const GpuContext& gpu, std::span<const core::Effect* const> effects, core::Time clip_time);
  void composite(const GpuContext& gpu, std::uint32_t index, const gpu::TextureView& target,
                 const RenderUniforms& uniforms, bool clear);

  std::vector<Pass> passes;
  gpu::BindGroupLayout fx_layout;
  gpu::RenderPipeline composite_pipeline;
  gpu::BindGroupLayout composite_layout;
  gpu::Sampler sampler;
  gpu::Buffer fx_uniforms;
  gpu::Buffer composite_uniforms;
  std::optional<FxLayerTextures> targets;
};

// Draws picture `frame` with the layer's uniforms through the active effects onto the
// renderer's target; the pipelines are built in the renderer's slot on first use.
void draw_effected_layer(FrameRenderer& renderer, const GpuContext& gpu, const video::DecodedFrame& frame,
                         const RenderUniforms& uniforms, std::span<const core::Effect* const> effects,
                         core::Time clip_time, bool first);
// The same through a layer of the given size (clamped to 1..8192), for comparing
// layer sizes.
void draw_effected_layer_sized(FrameRenderer& renderer, const GpuContext& gpu, const video::DecodedFrame& frame,
                               const RenderUniforms& uniforms, std::span<const core::Effect* const> effects,
                               core::Time clip_time, bool first, std::array<std::uint32_t, 2> layer_size);

// Every field finite and in the range the shaders define their result for: a
// non-finite opacity or quad draws nothing, a non-finite rotation turns nothing.
RenderUniforms sanitized(RenderUniforms u) noexcept;

extern const char* const kFxHeaderSource;
extern const char* const kFxCompositeSource;
// The fragment text of a pass-table row, or null.
const char* fx_pass_source(std::string_view name) noexcept;

}  // namespace quarn::render
