#pragma once
// The GPU side of text: instanced glyph quads drawn from the distance-field atlas,
// the GPU copy of that atlas (rebuilt after a reset, else patched by its dirty
// rectangles) and one draw per run over the compositor's target. Owned by the
// overlay pipeline; used on its compositor's thread only.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include <quarn/gpu/gpu.hpp>
#include <quarn/render/gpu_context.hpp>
#include <quarn/render/text/text_atlas.hpp>
#include <quarn/render/text/text_run.hpp>

namespace quarn::render {

// The text shader's uniform record, byte for byte its std140 block `TextUniforms`.
struct TextUniforms {
  float origin[2] = {0, 0};  // top-left of the text box, 0..1 across the target
  float size[2] = {0, 0};
  float crop_min[2] = {-10, -10};  // box-local; the sentinel cuts nothing
  float crop_max[2] = {10, 10};
  float target_aspect = 1;
  float rotation = 0;  // degrees counter-clockwise about the box centre
  float opacity = 1;
  float outline_dist = 0;  // distance-field units; 0 draws no outline
  float fill_color[4] = {1, 1, 1, 1};
  float outline_color[4] = {0, 0, 0, 0};

  std::array<std::byte, 80> bytes() const noexcept {
    static_assert(std::endian::native == std::endian::little);
    std::array<std::byte, 80> out;
    std::memcpy(out.data(), this, 80);
    return out;
  }
};
static_assert(sizeof(TextUniforms) == 80);
static_assert(offsetof(TextUniforms, target_aspect) == 32);
static_assert(offsetof(TextUniforms, fill_color) == 48);
static_assert(offsetof(TextUniforms, outline_color) == 64);

// The instances a run uploads: its quads with pos and size divided by the run's
// extent (each at least 1), texture coordinates unchanged.
std::vector<GlyphInstance> box_local_instances(std::span<const GlyphInstance> quads, float run_width, float run_height);

class TextPipeline {
 public:
  static constexpr std::uint64_t kInitialCapacity = 256;

  [[nodiscard]] static TextPipeline create(const GpuContext& gpu, PipelineBuild build = PipelineBuild::now);
  // Compiles the shader of a deferred pipeline; nothing when it is compiled.
  void prepare(const GpuContext& gpu);

  // Brings the GPU copy of `atlas` up to date: the whole atlas when there is none yet
  // or the atlas was reset since, else only the rectangles written since the last call.
  void atlas_bind_group(const GpuContext& gpu, text::TextAtlas& atlas);
  // Draws the instances over `target`, loading what it holds; nothing when there are
  // none or the atlas was never uploaded.
  void draw(const GpuContext& gpu, const gpu::TextureView& target, const TextUniforms& uniforms,
            std::span<const GlyphInstance> instances);

  gpu::Buffer uniform_buffer;
  gpu::Buffer instance_buffer;
  gpu::BindGroup bind_group;
  std::uint64_t instance_capacity = kInitialCapacity;
  std::uint64_t atlas_generation = 0;
  gpu::RenderPipeline pipeline;
  gpu::BindGroupLayout bind_group_layout;
  gpu::Sampler sampler;
  gpu::Texture atlas_texture;
  gpu::TextureView atlas_view;
  // Whole-atlas uploads so far; the dirty-rectangle road leaves it alone.
  std::uint64_t full_uploads = 0;
};

// The text shader's GLSL text.
extern const char* const kTextShaderSource;

}  // namespace quarn::render
