// The overlay pipeline's GPU objects, its texture cache and the draw of one bitmap.
#include <quarn/render/overlay/overlay_pipeline.hpp>

namespace quarn::render {

namespace {

// The colour format is fixed, so overlay targets must be Rgba8Unorm. The module and layout are
// needed only while the pipeline is created.
gpu::RenderPipeline make_overlay_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& bind_group_layout) {
  const gpu::ShaderModule module = device.create_shader_module({"overlay", kOverlayShaderSource});
  const gpu::PipelineLayout layout = device.create_pipeline_layout({"", {bind_group_layout}});
  gpu::RenderPipelineDescriptor p;
  p.label = "overlay_pipeline";
  p.layout = &layout;
  p.vertex = {&module, "vs", {}};
  p.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
  // Straight alpha over what the target holds.
  const gpu::BlendState blend{
      {gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
      {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};
  // Colour 0.8 at alpha 0.5 over 0.2 gives 0.4 + 0.1 = 0.5. The alpha channel uses a source factor
  // of One, because SrcAlpha would square it and count 0.5 as 0.25.
  p.fragment = gpu::FragmentState{&module, "fs", {{gpu::TextureFormat::Rgba8Unorm, blend, gpu::ColorWrites::All}}};
  return device.create_render_pipeline(p);
}

}  // namespace

std::expected<OverlayPipeline, RenderError> OverlayPipeline::create(const GpuContext& gpu, PipelineBuild build) {
  const gpu::Device& device = gpu.device;
  OverlayPipeline o;
  o.bind_group_layout = textured_quad_layout(device, "overlay_bgl");
  // Any other build value leaves the pipeline empty until prepare or the first draw makes it; the
  // text pipeline gets the same choice.
  if (build == PipelineBuild::now) o.pipeline = make_overlay_pipeline(device, o.bind_group_layout);
  o.sampler = device.create_sampler(compositor_sampler_descriptor());
  o.uniform_buffer = device.create_buffer(
      {"overlay_uniforms", sizeof(OverlayUniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  o.text = TextPipeline::create(gpu, build);
  return o;
}

// Builds what create deferred, so that the first draw does not have to. An overlay pipeline that
// already exists is kept.
void OverlayPipeline::prepare(const GpuContext& gpu) {
  if (!pipeline) pipeline = make_overlay_pipeline(gpu.device, bind_group_layout);
  text.prepare(gpu);
}

// Draws one bitmap in its own submission, uploading it only when its key is not cached. An empty
// bitmap returns before the uniforms or cache are touched.
void OverlayPipeline::draw(const GpuContext& gpu, const gpu::TextureView& target, const OverlayBitmap& bitmap,
                           const OverlayUniforms& uniforms) {
  if (bitmap.width == 0 || bitmap.height == 0) return;
  // Every cached bind group refers to this one buffer, so each draw must be submitted before the
  // next write.
  gpu.queue.write_buffer(uniform_buffer, 0, std::as_bytes(std::span(&uniforms, 1)));
  // The key alone decides reuse: changed pixels or dimensions under an old key would still draw
  // the old texture.
  auto entry = textures.find(bitmap.key);
  if (entry == textures.end()) {
    const std::uint64_t bytes = bitmap.pixels.size();
    // The cheapest bound: everything goes when the next upload would pass it. A
    // single larger bitmap is still cached, alone.
    if (cached_bytes + bytes > kTextureBudget) {
      textures.clear();
      // The count must restart with the map, or later uploads would keep emptying the cache.
      cached_bytes = 0;
    }
    CachedTexture cached;
    cached.texture = gpu.device.create_texture({"overlay_tex",
                                                {bitmap.width, bitmap.height, 1},
                                                1,
                                                1,
                                                gpu::TextureFormat::Rgba8Unorm,
                                                gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    // Rows are tightly packed at 4 bytes a pixel, so pixels must hold width * height * 4 bytes.
    gpu.queue.write_texture({&cached.texture, 0, {}}, std::as_bytes(std::span(bitmap.pixels)),
                            {0, bitmap.width * 4, bitmap.height}, {bitmap.width, bitmap.height, 1});
    const gpu::TextureView view = cached.texture.create_view();
    // The bind group is cached with its texture, so a hit needs only the uniform write and the
    // draw.
    cached.bind_group = gpu.device.create_bind_group(
        {"", &bind_group_layout, {{0, &view}, {1, &sampler}, {2, gpu::BufferBinding{&uniform_buffer, 0, {}}}}});
    cached_bytes += bytes;
    ++uploads;
    entry = textures.emplace(bitmap.key, std::move(cached)).first;
  }
  if (!pipeline) pipeline = make_overlay_pipeline(gpu.device, bind_group_layout);
  gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  // Loading keeps the picture already in the target, which the overlay blends over.
  gpu::RenderPassEncoder pass =
      encoder.begin_render_pass({"overlay_pass", {{&target, gpu::LoadOp::load(), gpu::StoreOp::Store}}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, entry->second.bind_group);
  pass.draw(6, 1, 0, 0);
  pass.end();
  gpu.queue.submit(encoder.finish());
}

}  // namespace quarn::render
