// The text pipeline's GPU objects, the atlas upload and the draw of one run.
#include <algorithm>

#include <quarn/render/frame_renderer.hpp>
#include <quarn/render/text/text_pipeline.hpp>

namespace quarn::render {
namespace {

using gpu::ShaderStage::Fragment;
using gpu::ShaderStage::Vertex;

// Each Rgba8Unorm texel takes four bytes, so a row is 2048 * 4 = 8192 bytes. Whole and partial
// uploads share this stride because both read from the full atlas picture.
constexpr std::uint32_t kAtlasRowBytes = text::ATLAS_WIDTH * 4;

// The capacity counts glyph instances, not bytes. CopyDst is needed because draw fills the buffer
// through the queue.
gpu::Buffer instance_buffer_for(const gpu::Device& device, std::uint64_t capacity) {
  return device.create_buffer(
      {"text_instance_buffer", capacity * sizeof(GlyphInstance), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
}

}  // namespace

// Turns run pixels into fractions of the text box, the space in which the vertex shader places
// each quad. In a 200 x 50 run, a glyph at (20, 10) of size (40, 25) becomes (0.1, 0.2) of size
// (0.2, 0.5). The floor of 1 avoids dividing by zero and must match the one in title_draws, or the
// glyphs would no longer fill the box computed there.
std::vector<GlyphInstance> box_local_instances(std::span<const GlyphInstance> quads, float run_width,
                                               float run_height) {
  const float w = std::max(run_width, 1.0f), h = std::max(run_height, 1.0f);
  std::vector<GlyphInstance> out(quads.begin(), quads.end());
  for (GlyphInstance& g : out) {
    g.pos[0] /= w;
    g.pos[1] /= h;
    g.size[0] /= w;
    g.size[1] /= h;
  }
  return out;
}

namespace {

// The descriptor only points at the module and the layout, so both locals have to stay alive until
// create_render_pipeline returns.
gpu::RenderPipeline make_text_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& bind_group_layout) {
  const gpu::ShaderModule module = device.create_shader_module({"text_shader", kTextShaderSource});
  const gpu::PipelineLayout layout = device.create_pipeline_layout({"text_pipeline_layout", {bind_group_layout}});
  gpu::RenderPipelineDescriptor p;
  p.label = "text_pipeline";
  p.layout = &layout;
  // One record advances per glyph, not per vertex; the shader finds the corner from gl_VertexID.
  // The byte offsets 0, 8, 16 and 24 feed shader locations 0 to 3 (position, size, uv minimum, uv
  // maximum), so a change to GlyphInstance's field order must be repeated here and in the shader.
  p.vertex = {&module,
              "vs",
              {{sizeof(GlyphInstance),
                gpu::VertexStepMode::Instance,
                {{gpu::VertexFormat::Float32x2, 0, 0},
                 {gpu::VertexFormat::Float32x2, 8, 1},
                 {gpu::VertexFormat::Float32x2, 16, 2},
                 {gpu::VertexFormat::Float32x2, 24, 3}}}}};
  p.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
  // Straight alpha over what the target holds.
  const gpu::BlendState blend{
      {gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};
  // Alpha takes the source factor One where colour takes SrcAlpha, so that coverage adds up: 0.5
  // over 0.5 stores 0.5 + 0.5 * 0.5 = 0.75.
  p.fragment = gpu::FragmentState{&module, "fs", {{gpu::TextureFormat::Rgba8Unorm, blend, gpu::ColorWrites::All}}};
  return device.create_render_pipeline(p);
}

}  // namespace

// Makes everything that doesn't depend on the atlas. The bind group waits for atlas_bind_group,
// and unless the build is asked for now, the render pipeline waits for prepare.
TextPipeline TextPipeline::create(const GpuContext& gpu, PipelineBuild build) {
  const gpu::Device& device = gpu.device;
  TextPipeline t;
  t.bind_group_layout = textured_quad_layout(device, "text_bgl");
  if (build == PipelineBuild::now) t.pipeline = make_text_pipeline(device, t.bind_group_layout);
  gpu::SamplerDescriptor s = compositor_sampler_descriptor();
  s.label = "text_atlas_sampler";
  t.sampler = device.create_sampler(s);
  t.uniform_buffer = device.create_buffer(
      {"text_uniforms", sizeof(TextUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  t.instance_buffer = instance_buffer_for(device, t.instance_capacity);
  return t;
}

// Builds the pipeline once; later calls do nothing, which lets draw call it every time.
void TextPipeline::prepare(const GpuContext& gpu) {
  if (!pipeline) pipeline = make_text_pipeline(gpu.device, bind_group_layout);
}

// Brings the GPU copy of the atlas up to date and must run before the first draw, which returns
// early while there is no bind group. A missing texture or a changed generation uploads the whole
// picture; otherwise only the changed rectangles are sent.
void TextPipeline::atlas_bind_group(const GpuContext& gpu, text::TextAtlas& atlas) {
  const std::span<const std::byte> pixels = std::as_bytes(std::span(atlas.pixels()));
  if (!atlas_texture || atlas_generation != atlas.generation()) {
    gpu::Texture texture = gpu.device.create_texture({"mtsdf_atlas_tex",
                                                      {text::ATLAS_WIDTH, text::ATLAS_HEIGHT, 1},
                                                      1,
                                                      1,
                                                      gpu::TextureFormat::Rgba8Unorm,
                                                      gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    gpu.queue.write_texture({&texture, 0, {}}, pixels, {0, kAtlasRowBytes, text::ATLAS_HEIGHT},
                            {text::ATLAS_WIDTH, text::ATLAS_HEIGHT, 1});
    gpu::TextureView view = texture.create_view();
    // The bind group refers to the texture's view, so a new texture always needs a new group.
    bind_group =
        gpu.device.create_bind_group({"text_pipeline_bg",
                                      &bind_group_layout,
                                      {{0, &view}, {1, &sampler}, {2, gpu::BufferBinding{&uniform_buffer, 0, {}}}}});
    atlas_texture = std::move(texture);
    atlas_view = std::move(view);
    // The full upload already holds every pending change, so the dirty list is emptied too;
    // otherwise the next call would send those rectangles again.
    atlas_generation = atlas.generation();
    (void)atlas.take_dirty();
    ++full_uploads;
    return;
  }
  for (const text::DirtyRect& r : atlas.take_dirty()) {
    if (r.width == 0 || r.height == 0) continue;
    // The source is the whole atlas, so the offset finds the rectangle's first texel: x = 10, y =
    // 2 gives 2 * 8192 + 40 = 16424. The 64-bit casts come before the multiplication.
    const std::uint64_t offset = std::uint64_t{r.y} * kAtlasRowBytes + std::uint64_t{r.x} * 4;
    gpu.queue.write_texture({&atlas_texture, 0, {r.x, r.y, 0}}, pixels, {offset, kAtlasRowBytes, r.height},
                            {r.width, r.height, 1});
  }
}

// Records and submits one pass of its own, so consecutive calls can reuse the same uniform and
// instance buffers.
void TextPipeline::draw(const GpuContext& gpu, const gpu::TextureView& target, const TextUniforms& uniforms,
                        std::span<const GlyphInstance> instances) {
  if (instances.empty() || !bind_group) return;
  prepare(gpu);
  gpu.queue.write_buffer(uniform_buffer, 0, uniforms.bytes());
  const std::uint64_t n = instances.size();
  if (n > instance_capacity) {
    // Doubling keeps reallocation rare, and n wins when doubling isn't enough: from 256, 300
    // glyphs give 512 and 600 give 600. Nothing is copied over, since the write below fills all
    // the instances the pass reads.
    instance_capacity = std::max(instance_capacity * 2, n);
    instance_buffer = instance_buffer_for(gpu.device, instance_capacity);
  }
  gpu.queue.write_buffer(instance_buffer, 0, std::as_bytes(instances));
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  gpu::RenderPassEncoder pass =
      encoder.begin_render_pass({"text_pass", {{&target, gpu::LoadOp::load(), gpu::StoreOp::Store}}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, bind_group);
  pass.set_vertex_buffer(0, instance_buffer, 0, n * sizeof(GlyphInstance));
  // Six vertices make the two triangles of a quad, repeated once for each glyph.
  pass.draw(6, static_cast<std::uint32_t>(n), 0, 0);
  pass.end();
  gpu.queue.submit(encoder.finish());
}

}  // namespace quarn::render
