// The renderer's GPU objects and its draws.
#include <fmt/core.h>

#include <quarn/log/log.hpp>
#include <quarn/render/frame_renderer.hpp>

namespace quarn::render {
namespace {

// Whether the planes hold stride x rows bytes each; anything less cannot be uploaded.
bool planes_complete(const video::DecodedFrame& f) {
  // Zero sides are refused here because the size test below would pass them: no rows need no
  // bytes.
  if (f.width == 0 || f.height == 0 || f.chroma_width == 0 || f.chroma_height == 0) return false;
  // Rows may carry padding, but a stride shorter than the row would make rows overlap.
  if (f.y_stride < f.width || f.chroma_stride < f.chroma_width) return false;
  // Widened before multiplying, so a large stride times height cannot wrap in 32 bits.
  const auto luma = std::uint64_t{f.y_stride} * f.height;
  const auto chroma = std::uint64_t{f.chroma_stride} * f.chroma_height;
  return f.y.size() >= luma && f.u.size() >= chroma && f.v.size() >= chroma;
}

// The target is drawn to, sampled by other passes and copied from, and each use has to be declared
// at creation. Its format is read back from the texture later, in resize and prepare.
gpu::Texture make_yuv_target(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                             gpu::TextureFormat format) {
  return device.create_texture(
      {"yuv_render_target",
       {width, height, 1},
       1,
       1,
       format,
       gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc});
}

// The video draw's pipeline; `format` is the target's, whose float form keeps the
// range beyond 0..1.
gpu::RenderPipeline make_yuv_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& bind_group_layout,
                                      gpu::TextureFormat format) {
  const bool keep_range = format == gpu::TextureFormat::Rgba16Float;
  gpu::ShaderModule module =
      device.create_shader_module({"yuv_shader", keep_range ? kYuvKeepRangeShaderSource : kYuvShaderSource});
  gpu::PipelineLayout layout = device.create_pipeline_layout({"yuv_pipeline_layout", {bind_group_layout}});

  gpu::RenderPipelineDescriptor p;
  p.label = "yuv_render_pipeline";
  p.layout = &layout;
  p.vertex = {&module, "vs", {}};
  // Culling is off because a negative scale mirrors the quad, which can reverse its winding.
  p.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
  // Premultiplied colour: a layer at opacity a keeps (1 - a) of what lies beneath.
  const gpu::BlendComponent premultiplied{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha,
                                          gpu::BlendOperation::Add};
  p.fragment = gpu::FragmentState{
      &module,
      "fs",
      {{gpu::TextureFormat::Rgba8Unorm, gpu::BlendState{premultiplied, premultiplied}, gpu::ColorWrites::All}}};
  return device.create_render_pipeline(p);
}

// Shared by create and resize, which both call it before making any GPU object.
std::expected<void, RenderError> check_target_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) {
    return std::unexpected(
        RenderError::invalid_dimensions(fmt::format("Width ({}) and height ({}) must be > 0", width, height)));
  }
  return {};
}

}  // namespace

// Linear filtering blends neighbouring texels when a picture is drawn at another size; an
// anisotropy of 1 means none.
gpu::SamplerDescriptor compositor_sampler_descriptor() {
  gpu::SamplerDescriptor d;
  d.mag_filter = gpu::FilterMode::Linear;
  d.min_filter = gpu::FilterMode::Linear;
  d.mipmap_filter = gpu::FilterMode::Nearest;
  d.lod_min_clamp = 0.0f;
  d.lod_max_clamp = 32.0f;
  d.max_anisotropy = 1;
  return d;
}

// The binding numbers are a contract: shaders and bind groups used with this layout must have the
// texture at 0, the sampler at 1 and the uniforms at 2.
gpu::BindGroupLayout textured_quad_layout(const gpu::Device& device, const char* label) {
  using gpu::ShaderStage::Fragment;
  using gpu::ShaderStage::Vertex;
  return device.create_bind_group_layout(
      {label,
       {{0, Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::Float, false}},
        {1, Fragment, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Filtering}},
        {2, Vertex | Fragment, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}}}});
}

// Makes everything a draw needs except, when asked, the pipeline. A bad size is returned as an
// error before the device is used.
std::expected<FrameRenderer, RenderError> FrameRenderer::create(const GpuContext& gpu, std::uint32_t width,
                                                                std::uint32_t height, gpu::TextureFormat format,
                                                                PipelineBuild build) {
  if (auto ok = check_target_size(width, height); !ok) return std::unexpected(ok.error());
  const gpu::Device& device = gpu.device;
  FrameRenderer r;
  r.width = width;
  r.height = height;
  using gpu::ShaderStage::Fragment;
  using gpu::ShaderStage::Vertex;
  const gpu::TextureBindingLayout plane{gpu::TextureSampleType::Float, false};
  // Bindings 0 to 2 are the three planes, 3 the sampler and 4 the uniforms; the shader and the
  // plane cache's bind groups have to agree with this order.
  r.bind_group_layout = device.create_bind_group_layout(
      {"yuv_layout",
       {{0, Fragment, plane},
        {1, Fragment, plane},
        {2, Fragment, plane},
        {3, Fragment, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Filtering}},
        {4, Vertex | Fragment, gpu::BufferBindingLayout{gpu::BufferBindingType::Uniform}}}});
  // Any other build mode leaves the pipeline empty, and prepare makes it later.
  if (build == PipelineBuild::now) r.pipeline = make_yuv_pipeline(device, r.bind_group_layout, format);

  r.target = make_yuv_target(device, width, height, format);
  r.target_view = r.target.create_view();
  // The sixteen floats that video_layer_uniforms fills take 64 bytes; a larger uniform block needs
  // a larger buffer.
  r.uniform_buffer =
      device.create_buffer({"yuv_uniform_buffer", 64, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  r.sampler = device.create_sampler(compositor_sampler_descriptor());
  return r;
}

// On a bad size the old target stays in use. The pipeline, sampler, layout and uniform buffer do
// not depend on the size, so they are kept.
std::expected<void, RenderError> FrameRenderer::resize(const GpuContext& gpu, std::uint32_t width,
                                                       std::uint32_t height) {
  if (auto ok = check_target_size(width, height); !ok) return ok;
  // The old target's format is read before the assignment replaces it.
  target = make_yuv_target(gpu.device, width, height, target.format());
  // A view belongs to its texture, so keeping the old one would send draws to the replaced target.
  target_view = target.create_view();
  this->width = width;
  this->height = height;
  return {};
}

// May be called early to pay for the pipeline ahead of the first draw; once it exists, further
// calls do nothing.
void FrameRenderer::prepare(const GpuContext& gpu) {
  if (!pipeline) pipeline = make_yuv_pipeline(gpu.device, bind_group_layout, target.format());
}

// Pass true for clear on the bottom layer and false on those above, which blend over what is
// there.
void FrameRenderer::draw_frame(const GpuContext& gpu, const video::DecodedFrame& frame, const RenderUniforms& uniforms,
                               bool clear) {
  draw(gpu, frame, uniforms, target_view, clear);
}

// The view is cleared each time, so it ends up holding this picture alone.
void FrameRenderer::draw_frame_into(const GpuContext& gpu, const video::DecodedFrame& frame,
                                    const RenderUniforms& uniforms, const gpu::TextureView& view) {
  draw(gpu, frame, uniforms, view, true);
}

void FrameRenderer::draw(const GpuContext& gpu, const video::DecodedFrame& frame, const RenderUniforms& uniforms,
                         const gpu::TextureView& view, bool clear_first) {
  // Returns before any pass starts, so a refused picture leaves the view as it was, even when a
  // clear was asked for.
  if (!planes_complete(frame)) {
    quarn::log::warn("quarn_render::frame_renderer", "picture {} ({}x{}) has incomplete planes and is not drawn",
                     frame.id, frame.width, frame.height);
    return;
  }
  const auto bytes = uniforms.bytes();
  // All draws share this buffer. A queued write lands before the next submit, and yuv_pass submits
  // once per draw, so each draw sees its own values. Several draws gathered into one submit would
  // all see the last ones.
  gpu.queue.write_buffer(uniform_buffer, 0, bytes);
  const gpu::BindGroup group = plane_cache.bind_group_for(*this, gpu, frame);
  yuv_pass(gpu, group, view, clear_first);
}

void FrameRenderer::yuv_pass(const GpuContext& gpu, const gpu::BindGroup& bind_group, const gpu::TextureView& view,
                             bool clear_first) {
  // Covers a renderer created without its pipeline; this must precede set_pipeline.
  prepare(gpu);
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  gpu::RenderPassEncoder pass = encoder.begin_render_pass(
      {"yuv_render_pass",
       {{&view, clear_first ? gpu::LoadOp::clear({0, 0, 0, 1}) : gpu::LoadOp::load(), gpu::StoreOp::Store}}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, bind_group);
  // Six vertices make the quad's two triangles. No vertex buffer is bound, so the shader has to
  // derive the corners from the vertex index.
  pass.draw(6, 1, 0, 0);
  pass.end();
  gpu.queue.submit(encoder.finish());
}

void FrameRenderer::clear(const GpuContext& gpu) {
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  // The pass holds no draws: its load operation does the clearing, to opaque black.
  encoder.begin_render_pass({"yuv_clear_pass", {{&target_view, gpu::LoadOp::clear({0, 0, 0, 1}), gpu::StoreOp::Store}}})
      .end();
  gpu.queue.submit(encoder.finish());
}

}  // namespace quarn::render
